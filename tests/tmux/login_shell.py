#!/usr/bin/env python3
"""qora as a user's $SHELL in tmux: the login shell tmux starts (argv[0]
"-qora") and `tmux new-session qora` (run through "$SHELL -c") both give an
interactive shell without errors. Skipped when tmux is missing."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402


def until(pred, timeout=10):
    end = time.time() + timeout
    while time.time() < end and not pred():
        time.sleep(0.05)
    return pred()


def drive(tmux, command):
    if not tmux.wait_for("]"):
        return "no prompt"
    if "SYS" in tmux.screen() or "Unknown" in tmux.screen():
        return "an error at start-up:\n" + tmux.screen()
    tmux("send-keys", "-l", "echo pid %_pid")
    tmux("send-keys", "Enter")
    if not until(lambda: re.search(r"^pid \d+$", tmux.screen(), re.M)):
        return "the command did not run:\n" + tmux.screen()
    tmux("send-keys", "-l", "exit")
    tmux("send-keys", "Enter")
    # The window closes with the shell (and with the outer one of -c).
    if not until(lambda: tmux("has-session").returncode != 0):
        return "the shell did not end:\n" + tmux.screen()
    return None


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    failed = 0
    for command in (None, "qora"):
        with work_dirs("qora-login-") as (base, work, run):
            env = {"SHELL": qora, "PATH": os.path.dirname(qora) + ":/usr/bin:/bin", "LANG": "C"}
            tmux = Server(base, run, command, env=env)
            try:
                problem = drive(tmux, command)
            finally:
                tmux.kill()
            if problem:
                print(f"tmux new-session {command or '(login shell)'}: {problem}")
                failed = 1
                time.sleep(1)  # the killed shells leave the runtime directory
    return failed


if __name__ == "__main__":
    sys.exit(main())
