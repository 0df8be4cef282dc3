#!/usr/bin/env python3
"""The screen in a real terminal: the shell started in tmux runs inside its
session host; box drawing joins lines, colours reach the terminal, reading
the screen sees what other programs wrote, window-size changes reach the
shell, and the exit code and the terminal modes come back at the end. Runs
qora in a private tmux server; exits 77 (skipped) when tmux is missing."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402

SKIP = 77


class Pane:
    def __init__(self, qora, base, cols=80, rows=25):
        self.base = base
        run = os.path.join(base, "run")
        os.mkdir(run, 0o700)
        self.tmux = ["tmux", "-L", f"qora-screen-{os.getpid()}", "-f", "/dev/null"]
        # No QORASESSION: the shell becomes a session with its own host.
        cmd = (f"env -u TMUX -u QORASESSION QORARUNTIME={run} HOME={base} XDG_CONFIG_HOME={base} "
               f"PATH=/usr/bin:/bin LANG=C.UTF-8 {os.path.abspath(qora)}; echo EXIT=$?; "
               f"stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo|isig)' | tr '\\n' ' '; echo; sleep 30")
        self.run(["new-session", "-d", "-s", "t", "-x", str(cols), "-y", str(rows), "-c", base, cmd])

    def run(self, args, **kw):
        return subprocess.run(self.tmux + args, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kw)

    def text(self, colours=False):
        return self.run(["capture-pane", "-p", "-N"] + (["-e"] if colours else []) + ["-t", "t"]).stdout

    def rows(self):
        return self.text().split("\n")

    def cell(self, row, col):
        line = self.rows()[row] if row < len(self.rows()) else ""
        return line[col] if col < len(line) else " "

    # Generous: a wait ends as soon as the screen shows what it waits for,
    # and a loaded machine can hold the session host back for seconds.
    def wait(self, pred, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            t = self.text()
            if pred(t):
                return t
            time.sleep(0.1)
        return None

    def command(self, line, marker):
        """Types a line and waits until `marker` is shown below it.

        The typed line itself usually holds the marker too, so only rows
        after the last one showing the end of the typed line count (after a
        CLS the typed line is gone and any row counts)."""
        self.run(["send-keys", "-t", "t", "-l", line])
        self.run(["send-keys", "-t", "t", "Enter"])
        tail = line[-12:]

        def shown(t):
            rows = t.split("\n")
            typed = max((i for i, r in enumerate(rows) if tail in r), default=-1)
            return any(marker in r for r in rows[typed + 1:])
        return self.wait(shown)

    def kill(self):
        harness.kill_and_wait(lambda *args: self.run(list(args)))


def check(failures, cond, what, pane):
    if not cond:
        failures.append(what + "\n" + pane.text())


def scenario(qora, base, failures):
    p = Pane(qora, base)
    try:
        if not p.wait(lambda t: "]" in t):
            failures.append("no prompt:\n" + p.text())
            return
        p.command("echo session=%QORASESSION", "session=")
        check(failures, re.search(r"session=\d+", p.text()), "the shell does not run inside a session host", p)

        # A box, then a line across it: tees at the sides, a plain line between.
        p.command("cls & drawbox 5 10 15 50 1 white on blue & drawhline 10 10 41 1 white on blue & echo done1",
                  "done1")
        rows = p.rows()
        check(failures, rows[5][10:51] == "┌" + "─" * 39 + "┐", "box top", p)
        check(failures, rows[10][10:51] == "├" + "─" * 39 + "┤", "tees where the line meets the sides", p)
        check(failures, rows[15][10] == "└" and rows[15][50] == "┘", "box bottom corners", p)
        coloured = p.text(colours=True).split("\n")[10]
        check(failures, "44m" in coloured and "37m" in coloured, "white on blue on the screen", p)

        # A single vertical line across a double horizontal one; a line cut at the edge.
        p.command("cls & drawhline 8 0 40 2 red on black & drawvline 3 20 12 1 red on black & "
                  "drawhline 0 70 20 2 red on black & echo done2", "done2")
        rows = p.rows()
        check(failures, rows[8][20] == "╪", "mixed cross", p)
        check(failures, rows[0][70:80] == "═" * 10 and not rows[1].startswith("═"), "line stops at the edge", p)

        # Fill and shadow.
        p.command("cls & drawbox 5 2 12 40 3 yellow on black fill blue shadow & echo done3", "done3")
        rows = p.rows()
        col = p.text(colours=True).split("\n")
        check(failures, rows[5][2] == "╓" and rows[8][2] == "║", "style 3 corners and sides", p)
        check(failures, "44m" in col[8], "blue interior", p)
        check(failures, "40m" in col[13], "shadow below the box", p)

        # Usage on a 25-row screen.
        p.command("scrput 30 0 red on black text", "Usage : SCRPUT")

        # Colours: COLOR then CLS clears in them; the model sees the colour under the cursor.
        p.command("color bright white on blue & cls & echo fg=%_fg bg=%_bg", "bg=Blu")
        # (the variable joins "bri", "bli" and the name with single blanks)
        check(failures, "fg=bri  Whi bg=Blu" in p.text(), "colour under the cursor after COLOR and CLS", p)
        p.command("color white on black & cls & echo reset", "reset")

        # What an external program wrote is read back from the screen.
        p.command('cls & printf "outside\\n" & echo [%@readscr[0,0,7]]', "]")
        check(failures, "[outside]" in p.text(), "text a program wrote read back", p)
        p.command('cls & printf "\\033[31;42mX\\033[D" & echo fg=%_fg bg=%_bg', "bg=Gre")
        check(failures, "fg=Red bg=Gre" in p.text(), "colour written by a program", p)

        # DIR colours its entries by ColorDir on the screen, never when redirected.
        open(os.path.join(base, "a.txt"), "w").close()
        p.command("cls & set colordir=txt:bright red;dirs:yellow & dir /b & dir /b > list.out & "
                  "set colordir= & echo done4", "done4")
        col = p.text(colours=True).split("\n")
        txt = next((l for l in col if "a.txt" in l), "")
        run = next((l for l in col if l.endswith("run")), "")
        check(failures, "1m" in txt and "31m" in txt, "a .txt entry in bright red", p)
        check(failures, "33m" in run, "a directory in yellow", p)
        with open(os.path.join(base, "list.out"), encoding="latin-1") as f:
            listed = f.read()
        check(failures, "a.txt" in listed and "\033" not in listed, "no colours in redirected DIR output", p)

        # The prompt's banner on row 0.
        p.command("cls & set prompt=$i[$p]", "]")
        p.wait(lambda t: t.startswith("  OS/2     Ctrl+Esc = Window List"))
        rows = p.rows()
        check(failures, rows[0].startswith("  OS/2     Ctrl+Esc = Window List") and
              any(r.startswith("[") for r in rows[1:]), "the information banner on row 0, the prompt below it", p)
        check(failures, "44m" in p.text(colours=True).split("\n")[0], "banner in white on blue", p)
        p.command("set prompt=[$p] & cls & echo plain", "plain")

        # A window-size change reaches the shell.
        p.run(["resize-window", "-t", "t", "-x", "100", "-y", "30"])
        time.sleep(0.3)
        p.command("echo cols=%_columns rows=%_rows", "cols=")
        check(failures, "cols=100 rows=30" in p.text(), "size after resizing the window", p)

        # The exit code reaches the outer shell; the terminal is back in its normal modes.
        p.command("exit 7", "EXIT=")
        t = p.wait(lambda t: "icanon" in t.split("EXIT=")[-1])
        check(failures, t and "EXIT=7" in t, "exit code through the host", p)
        modes = (t or "").split("EXIT=")[-1]
        check(failures, "-icanon" not in modes and "-echo" not in modes and "icanon" in modes,
              "terminal modes after the session", p)
    finally:
        p.kill()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    a = ap.parse_args()
    if not shutil.which("tmux"):
        print("tmux not installed")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory(prefix="qora-tmux-") as base:
        scenario(a.qora, os.path.realpath(base), failures)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
