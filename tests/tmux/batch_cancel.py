#!/usr/bin/env python3
"""Ctrl+C in a running batch file asks "Cancel batch job ... ? (Y/N/A) : " at
the terminal, even with standard input redirected, and acts on the answer.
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
        with open(os.path.join(work, "loop.btm"), "w") as f:
            f.write("@echo off\n:loop\ngoto loop\n")
        with open(os.path.join(work, "outer.btm"), "w") as f:
            f.write("@echo off\ncall loop.btm\necho outer goes on\ncall loop.btm\necho not this\n")
        shell = f"cd {work} && {qora} /c outer.btm </dev/null; echo rc=$?; sleep 60"
        tmux = Server(base, run, shell, rows=30)
        wait_for, screen = tmux.wait_for, tmux.screen
        try:
            time.sleep(0.5)
            question = "Cancel batch job "
            steps = [
                # x, a cursor key (its sequence ends in "A") and another Ctrl+C
                # are no answers; N goes on looping.
                (["C-c"], question, 1), (["x"], None, 0), (["Up"], None, 0), (["C-c"], None, 0),
                (["n"], "(Y/N/A) : N", 1),
                # Y ends the inner file only: its caller goes on.
                (["C-c"], question, 2), (["y"], "outer goes on", 1),
                # A ends both.
                (["C-c"], question, 3), (["a"], "rc=3", 1),
            ]
            for keys, text, count in steps:
                time.sleep(0.3)
                tmux("send-keys", *keys)
                if text and not wait_for(text, count):
                    return 1
                if keys == ["n"]:
                    time.sleep(0.5)
                    if screen().count(question) != 1:
                        print("asked again without a new Ctrl+C:\n" + screen())
                        return 1
            s = screen()
            if "not this" in s or "(Y/N/A) : x" in s:
                print("unexpected screen:\n" + s)
                return 1
            name = "C:" + work.replace("/", "\\") + "\\LOOP.BTM"
            if f"Cancel batch job {name.upper()} ? (Y/N/A) : " not in s:
                print(f"question without the file name {name}:\n{s}")
                return 1
        finally:
            tmux.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
