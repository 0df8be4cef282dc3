#!/usr/bin/env python3
"""Ctrl+C in the command of FOR ends the loop; Ctrl+C in the command of EXCEPT
still shows the hidden files again. Runs in a private tmux server; skipped
when tmux is missing."""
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
    with tempfile.TemporaryDirectory(prefix="qora-iter-") as base:
        work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        os.mkdir(work, 0o700)
        os.mkdir(run, 0o700)
        open(os.path.join(work, "keep.bak"), "w").close()
        sock = os.path.join(base, "tmux.sock")
        env = dict(os.environ, QORARUNTIME=run, QORASESSION="test", HOME=base, TERM="xterm")
        env.pop("TMUX", None)
        shell = (f"cd {work} && {qora} /c 'for %a in (1 2 3) do (echo round %a & delay 100)'; echo rc1=$?; "
                 f"{qora} /c 'except (*.bak) (echo hidden & dir /b & delay 100)'; echo rc2=$?; "
                 f"{qora} /c dir /b; echo end; sleep 60")

        def tmux(*args):
            return subprocess.run(["tmux", "-S", sock, *args], env=env, capture_output=True, text=True)

        def screen():
            return tmux("capture-pane", "-p").stdout

        def wait_for(text, timeout=10):
            end = time.time() + timeout
            while time.time() < end:
                if text in screen():
                    return True
                time.sleep(0.05)
            print(f"timed out waiting for {text!r}; screen:\n{screen()}")
            return False

        tmux("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "30", shell)
        try:
            for started, ended in (("round 1", "rc1="), ("hidden", "rc2=")):
                if not wait_for(started):
                    return 1
                time.sleep(0.3)
                tmux("send-keys", "C-c")
                if not wait_for(ended, timeout=5):
                    return 1
            if not wait_for("end"):
                return 1
            s = screen()
            if "round 2" in s:
                print("FOR went on after Ctrl+C:\n" + s)
                return 1
            during, after = s.split("rc2=")
            if "keep.bak" in during.split("hidden")[1] or "keep.bak" not in after:
                print("EXCEPT did not hide and show keep.bak again:\n" + s)
                return 1
        finally:
            tmux("kill-server")
    return 0


if __name__ == "__main__":
    sys.exit(main())
