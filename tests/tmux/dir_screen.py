#!/usr/bin/env python3
"""DIR on a real terminal (tmux, 80 columns): a description longer than the
screen width minus 40 is cut, ending in the marker; redirected it is whole."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    qora = os.path.abspath(ap.parse_args().qora)
    if not shutil.which("tmux"):
        print("tmux missing")
        return 77
    base = os.path.realpath(tempfile.mkdtemp(prefix="qora-console-"))
    sock = "qora-test-%d" % os.getpid()
    try:
        work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        os.mkdir(work)
        os.mkdir(run, 0o700)
        text = "a description that goes on well past forty columns of the screen"
        with open(os.path.join(work, "x.txt"), "w") as f:
            f.write("data")
        with open(os.path.join(work, "DESCRIPT.ION"), "wb") as f:
            f.write(f"x.txt {text}\r\n".encode())
        os.utime(os.path.join(work, "x.txt"), (981173100, 981173100))
        env = dict(os.environ, QORARUNTIME=run, QORASESSION="test", LC_ALL="C", TZ="UTC", TERM="xterm")
        # A UTF-8 terminal shows the marker as its glyph; redirected output stays C.
        script = (f"LC_ALL=C.UTF-8 {qora} /c dir /z /k /m x.txt; "
                  f"{qora} /c dir /z /k /m x.txt > {base}/out.txt; echo DONE")
        subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25",
                        "-c", work, "sh", "-c", script + "; sleep 30"], env=env, check=True)
        screen = ""
        for _ in range(100):
            screen = subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"], capture_output=True,
                                    env=env).stdout.decode("utf-8", "replace")
            if "DONE" in screen:
                break
            time.sleep(0.1)
        line = next((l for l in screen.splitlines() if l.startswith("x.txt")), "")
        shown = line[39:].rstrip()
        problems = []
        if shown != text[:39] + "\u25ba":
            problems.append(f"screen line {line!r}: description {shown!r}, wanted {text[:39]!r} and the marker")
        with open(os.path.join(base, "out.txt"), encoding="latin-1") as f:
            out = f.read()
        if text not in out:
            problems.append(f"redirected output {out!r} lacks the whole description")
        for p in problems:
            print("FAIL", p)
        return 1 if problems else 0
    finally:
        harness.kill_and_wait(lambda *args: subprocess.run(["tmux", "-L", sock, *args], capture_output=True, text=True))
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
