#!/usr/bin/env python3
"""The signal actions a program meets at the terminal: signals the shell
inherited as ignored and never took over stay ignored (also SIGWINCH, which
the line editor catches while it reads a line and then gives back), and the
signals the shell itself ignores or catches are at their defaults; the same
for the program /K starts before the first line is read and for one started
after the line editor ran. Skipped when tmux is missing."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402

# SIGUSR1 and SIGWINCH; SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD,
# SIGTSTP, SIGTTIN, SIGTTOU.
INHERITED = 0x8000200
SHELLS_OWN = 0x395007


def report(name):
    return (f'sh -c "i=$(sed -n s/SigIgn:.//p /proc/$$/status); '
            f'echo $(( 0x$i & {INHERITED} )) $(( 0x$i & {SHELLS_OWN} )) > {name}"')


def until(pred, timeout=10):
    end = time.time() + timeout
    while time.time() < end and not pred():
        time.sleep(0.05)
    return pred()


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    with work_dirs("qora-sig-") as (base, work, run):
        start = os.path.join(work, "start.sh")
        with open(start, "w") as f:
            # No QORASESSION: a session with its own host, and the line editor.
            f.write(f"trap '' USR1 WINCH\nunset QORASESSION\ncd {work}\nexec {qora} /k '{report('one.txt')}'\n")
        tmux = Server(base, run, f"sh {start}")
        try:
            failures = []
            # Each line at its prompt (typed ahead, a line is read without the
            # editor): the editor's handler comes and goes twice.
            for count, line in enumerate(("echo a", report("two.txt")), 1):
                if not tmux.wait_for("]", count):
                    return 1
                time.sleep(0.3)
                tmux("send-keys", "-l", line)
                tmux("send-keys", "Enter")
            expected = f"{INHERITED} 0\n"
            for name in ("one.txt", "two.txt"):
                path = os.path.join(work, name)
                if not until(lambda: os.path.exists(path) and open(path).read().endswith("\n")):
                    failures.append(f"{name} not written:\n{tmux.screen()}")
                elif open(path).read() != expected:
                    failures.append(f"{name}: {open(path).read()!r}, expected {expected!r}")
            for f in failures:
                print("FAIL " + f)
            return 1 if failures else 0
        finally:
            tmux.kill()


if __name__ == "__main__":
    sys.exit(main())
