#!/usr/bin/env python3
"""DETACH: the command runs in a copy of the shell in a session of its own
without a terminal, keeps running after the shell that started it has
ended, and its redirection is its own (DETACH dir > out.txt)."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time


def wait_until(pred, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.1)
    return False


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    ap.add_argument("--keeper")
    qora = os.path.abspath(ap.parse_args().qora)
    failures = []
    with tempfile.TemporaryDirectory(prefix="qora-detach-") as base:
        run = os.path.join(base, "run")
        os.mkdir(run, 0o700)
        env = {"PATH": "/usr/bin:/bin", "HOME": base, "XDG_CONFIG_HOME": base, "QORARUNTIME": run,
               "QORASESSION": "test", "LANG": "C", "LC_ALL": "C", "TERM": "dumb"}
        p = subprocess.run([qora, "/c", "detach sleep 5"], cwd=base, env=env, capture_output=True,
                           timeout=30, stdin=subprocess.DEVNULL)
        m = re.fullmatch(rb"The process ID is (\d+)\n", p.stdout)
        if not m or p.returncode != 0:
            failures.append(f"output {p.stdout!r} {p.stderr!r} rc {p.returncode}")
        else:
            pid = int(m.group(1))
            # The shell has ended; the detached one still runs, alone in its
            # session, with no controlling terminal (tty_nr 0).
            try:
                fields = stat_fields(pid)
                if int(fields[3]) != pid or int(fields[4]) != 0:
                    failures.append(f"session {fields[3]} tty {fields[4]} for process {pid}")
            except OSError:
                failures.append("the detached process did not outlive the shell")
        p = subprocess.run([qora, "/c", "detach dir /b > out.txt"], cwd=base, env=env, capture_output=True,
                           timeout=30, stdin=subprocess.DEVNULL)
        out = os.path.join(base, "out.txt")
        if not wait_until(lambda: os.path.exists(out) and "run" in open(out).read().split()):
            failures.append("out.txt does not hold the listing: " + (open(out).read() if os.path.exists(out) else "missing"))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
