#!/usr/bin/env python3
"""Ctrl+C in a REXX program: in the program's own code it raises HALT, in a
command the program runs it interrupts the command as at the prompt and ends
the program; either way the calling batch file asks its cancel question.
Runs the shell in a private tmux server; skipped when tmux is missing."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    qora = os.path.abspath(ap.parse_args().qora)
    if not shutil.which("tmux"):
        print("tmux not installed")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="qora-tty-") as base:
        work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        os.mkdir(work, 0o700)
        os.mkdir(run, 0o700)
        files = {
            "outer.btm": "@echo off\ncall spin.cmd\necho after spin\ncall wait.cmd\necho after wait\n",
            "spin.cmd": "/* */\nsay 'spinning'\ndo forever\nnop\nend\n",
            "wait.cmd": "/* */\nsay 'waiting'\n'sleep 30'\nsay 'not after the break' rc\n",
        }
        for name, text in files.items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        sock = os.path.join(base, "tmux.sock")
        env = dict(os.environ, QORARUNTIME=run, QORASESSION="test", HOME=base, TERM="xterm")
        env.pop("TMUX", None)
        shell = f"cd {work} && {qora} /c outer.btm </dev/null; echo rc=$?; sleep 60"

        def tmux(*args):
            return subprocess.run(["tmux", "-S", sock, *args], env=env, capture_output=True, text=True)

        def screen():
            return tmux("capture-pane", "-p", "-S", "-100").stdout

        def wait_for(text, count=1, timeout=10):
            end = time.time() + timeout
            while time.time() < end:
                if screen().count(text) >= count:
                    return True
                time.sleep(0.05)
            print(f"timed out waiting for {text!r} ({count}); screen:\n{screen()}")
            return False

        tmux("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", shell)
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
            tmux("kill-server")
    return 0


if __name__ == "__main__":
    sys.exit(main())
