#!/usr/bin/env python3
"""Ctrl+C in the command of FOR ends the loop; Ctrl+C in the command of EXCEPT
still shows the hidden files again. Runs in a private tmux server; skipped
when tmux is missing."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    with work_dirs("qora-iter-") as (base, work, run):
        open(os.path.join(work, "keep.bak"), "w").close()
        shell = (f"cd {work} && {qora} /c 'for %a in (1 2 3) do (echo round %a & delay 100)'; echo rc1=$?; "
                 f"{qora} /c 'except (*.bak) (echo hidden & dir /b & delay 100)'; echo rc2=$?; "
                 f"{qora} /c dir /b; echo end; sleep 60")
        tmux = Server(base, run, shell)
        wait_for, screen = tmux.wait_for, tmux.screen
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
            tmux.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
