#!/usr/bin/env python3
"""Ctrl+C in a REXX program: in the program's own code it raises HALT, in a
command the program runs it interrupts the command as at the prompt and ends
the program; either way the calling batch file asks its cancel question.
Runs the shell in a private tmux server; skipped when tmux is missing."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    with work_dirs("qora-tty-") as (base, work, run):
        files = {
            "outer.btm": "@echo off\ncall spin.cmd\necho after spin\ncall wait.cmd\necho after wait\n",
            "spin.cmd": "/* */\nsay 'spinning'\ndo forever\nnop\nend\n",
            "wait.cmd": "/* */\nsay 'waiting'\n'sleep 30'\nsay 'not after the break' rc\n",
        }
        for name, text in files.items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        shell = f"cd {work} && {qora} /c outer.btm </dev/null; echo rc=$?; sleep 60"
        tmux = Server(base, run, shell, rows=40, scrollback=100)
        wait_for, screen = tmux.wait_for, tmux.screen
        try:
            question = "Cancel batch job "
            steps = [
                (None, "spinning", 1), (["C-c"], question, 1), (["n"], "after spin", 1),
                (None, "waiting", 1), (["C-c"], question, 2), (["n"], "after wait", 1),
            ]
            for keys, text, count in steps:
                if keys:
                    time.sleep(0.3)
                    tmux("send-keys", *keys)
                if not wait_for(text, count):
                    return 1
            s = screen()
            if s.count("Program interrupted") != 2 or "not after the break" in s:
                print("unexpected screen:\n" + s)
                return 1
        finally:
            tmux.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
