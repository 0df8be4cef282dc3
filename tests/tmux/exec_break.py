#!/usr/bin/env python3
"""Ctrl+C at an interactive terminal while a program tree runs: the shell
shows "^C" and the cancel message, the whole tree is gone, and the next
prompt comes without waiting for the program. Runs qora in a private tmux
server; exits 77 (skipped) when tmux is missing."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402

SKIP = 77


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    a = ap.parse_args()
    if not shutil.which("tmux"):
        print("tmux not installed")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="qora-tmux-") as base:
        base = os.path.realpath(base)
        run = os.path.join(base, "run")
        os.mkdir(run, 0o700)
        sock = f"qora-break-{os.getpid()}"
        tmux = ["tmux", "-L", sock, "-f", "/dev/null"]
        env_cmd = (f"env -u TMUX QORASESSION=test QORARUNTIME={run} HOME={base} "
                   f"XDG_CONFIG_HOME={base} PATH=/usr/bin:/bin LANG=C {os.path.abspath(a.qora)}")
        subprocess.run(tmux + ["new-session", "-d", "-s", "t", "-x", "100", "-y", "30", "-c", base,
                               env_cmd + "; sleep 30"], check=True, stdin=subprocess.DEVNULL)
        try:
            return drive(tmux, base)
        finally:
            harness.kill_and_wait(lambda *args: subprocess.run(tmux + list(args), stdin=subprocess.DEVNULL,
                                                               capture_output=True, text=True))


def pane(tmux):
    return subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL).stdout


def wait_for(tmux, pred, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        text = pane(tmux)
        if pred(text):
            return text
        time.sleep(0.1)
    return None


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def drive(tmux, base):
    if not wait_for(tmux, lambda t: "]" in t):
        print("no prompt:\n" + pane(tmux))
        return 1
    pidfile = os.path.join(base, "pid.txt")
    # A program with a child that ignores Ctrl+C (a background job of sh).
    cmd = 'sh -c "echo $$ > pid.txt; sleep 31 & sleep 30" & echo not-cancelled'
    subprocess.run(tmux + ["send-keys", "-t", "t", cmd, "Enter"], check=True, stdin=subprocess.DEVNULL)
    end = time.time() + 10
    while not (os.path.exists(pidfile) and open(pidfile).read().strip()) and time.time() < end:
        time.sleep(0.1)
    pgid = int(open(pidfile).read())
    time.sleep(0.3)
    subprocess.run(tmux + ["send-keys", "-t", "t", "C-c"], check=True, stdin=subprocess.DEVNULL)
    text = wait_for(tmux, lambda t: "External process cancelled" in t and t.rstrip().endswith("]"))
    failures = []
    if not text:
        failures.append("no cancel message and prompt after Ctrl+C")
        text = pane(tmux)
    lines = text.splitlines()
    at = next((i for i, l in enumerate(lines) if "External process cancelled" in l), None)
    if at is not None:
        if lines[at].strip() != "External process cancelled by a Ctrl+Break or another process":
            failures.append(f"cancel line: {lines[at]!r}")
        if lines[at - 1].strip() != "^C":
            failures.append(f"line before the message: {lines[at - 1]!r}")
    if "not-cancelled" in text.replace(cmd, ""):
        failures.append("the rest of the line ran")
    end = time.time() + 5
    while group_alive(pgid) and time.time() < end:
        time.sleep(0.1)
    if group_alive(pgid):
        failures.append("processes of the program's tree are still running")
        os.killpg(pgid, 9)
    # The shell is usable again.
    subprocess.run(tmux + ["send-keys", "-t", "t", "echo again", "Enter"], check=True,
                   stdin=subprocess.DEVNULL)
    if not wait_for(tmux, lambda t: "\nagain" in t):
        failures.append("no output after the break")
    for f in failures:
        print("FAIL: " + f)
    if failures:
        print(pane(tmux))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
