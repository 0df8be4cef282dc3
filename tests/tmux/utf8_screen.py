#!/usr/bin/env python3
"""UTF-8 on a real terminal (tmux, 80 columns): TYPE shows a code-page file's
box characters even where two of them happen to form UTF-8, and positional
text wraps a wide character whole at the right edge."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import harness  # noqa: E402


def main():
    qora = harness.qora_or_skip()
    if not qora:
        return harness.SKIP
    with harness.work_dirs("qora-utf8-") as (base, work, run):
        with open(os.path.join(work, "frame.txt"), "wb") as f:
            f.write(b"\xc9\xcd\xbb \xc4\xbf\r\n")  # code page 437: a frame's corners and lines
        # Positional output needs a session with a screen: no QORASESSION.
        script = (f"cd {work} && LC_ALL=C.UTF-8 {qora} /c type frame.txt; "
                  f"env -u QORASESSION LC_ALL=C.UTF-8 {qora} /c scrput 15 76 white on black ab日本cd; "
                  f"echo DONE; sleep 30")
        server = harness.Server(base, run, script, cols=80, rows=25)
        try:
            if not server.wait_for("DONE"):
                return 1
            rows = server.screen().split("\n")
            problems = []
            if not any(r.startswith("╔═╗ ─┐") for r in rows):
                problems.append(f"TYPE did not show the frame: {rows[:3]!r}")
            if not rows[15].endswith("ab日") or not rows[16].startswith("本cd"):
                problems.append(f"SCRPUT rows {rows[15]!r} / {rows[16]!r}")
            for p in problems:
                print("FAIL", p)
            return 1 if problems else 0
        finally:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
