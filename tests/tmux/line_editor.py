#!/usr/bin/env python3
"""The line editor at a real terminal (tmux, the shell in its session host):
history recall with prefixes and wrap-around, DelHistory, the recall
position after a recalled line runs, overstrike and the Ins key's cursor
shape, a long line over several rows, file-name completion, key aliases and
UTF-8 text. Exits 77 (skipped) when tmux is missing."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from editor_pane import EditorPane, run_scenarios  # noqa: E402


def scenario(qora, base, fail):
    p = EditorPane(qora, base, ini="EditMode=Overstrike\nCursorOver=15\nCursorIns=100\n", name="ed")
    try:
        if not p.wait(lambda t: "qp>" in t):
            return fail("no prompt", p)
        for line in ["echo one", "dir /b", "echo two", "DIR /b *.x"]:
            p.command(line)

        # Prefix recall, any case, wrapping from the oldest to the newest.
        p.type("dir")
        p.wait_line("dir")
        p.keys("Up")
        if not p.wait_line("DIR /b *.x"):
            fail("Up after dir recalls the newest dir line", p)
        p.keys("Up")
        if not p.wait_line("dir /b"):
            fail("the second Up goes back", p)
        p.keys("Up")
        if not p.wait_line("DIR /b *.x"):
            fail("Up wraps from the oldest match to the newest", p)
        # Down from the newest wraps to the oldest.
        p.keys("Escape")
        p.wait_line("")
        p.keys("Down")
        if not p.wait_line("echo one"):
            fail("Down on an empty line wraps to the oldest entry", p)

        # A recalled line run unchanged: the next Up starts at it.
        p.keys("Escape")
        p.wait_line("")
        p.keys("Up", "Up")
        p.wait_line("echo two")
        before = p.prompts_seen()
        p.keys("Enter")
        p.wait(lambda t: p.prompts_seen() > before)
        p.keys("Up")
        if not p.wait_line("echo two"):
            fail("after an unchanged recalled line runs, Up starts at that entry", p)

        # Ctrl+D right after a recall deletes the entry and shows the previous match.
        p.keys("Escape")
        p.wait_line("")
        p.type("echo")
        p.wait_line("echo")
        p.keys("Up")
        p.wait_line("echo two")
        p.keys("C-d")
        if not p.wait_line("echo one"):
            fail("Ctrl+D deletes the recalled entry and shows the previous match", p)
        p.keys("Escape")
        p.wait_line("")
        p.command("history", "echo one")
        hist = p.text().split("qp>history")[-1].split("qp>")[0]
        if "echo two" in hist or "dir /b" not in hist:
            fail("the deleted entry is gone from the history", p)
        bells = p.bells()
        p.keys("C-d")
        if not p.wait(lambda t: p.bells() > bells):
            fail("Ctrl+D on an empty line beeps", p)
        p.type("x")
        if not p.wait_line("x"):
            fail("Ctrl+D on an empty line changes nothing else", p)
        p.keys("BSpace")
        p.wait_line("")

        # A shell started from this one shares the history: its lines come back here.
        p.command("c:" + os.path.abspath(qora).replace("/", "\\"), "QORA/32")
        p.command("echo from the child", "\nfrom the child")
        p.command("exit")
        p.keys("Up", "Up")
        if not p.wait_line("echo from the child"):
            fail("a line typed in a child shell is recalled in its parent", p)
        p.keys("Escape")
        p.wait_line("")

        # Overstrike from QORA.INI; Ins switches to insert and the insert cursor.
        p.type("abcd")
        p.wait_line("abcd")
        p.keys("Home")
        p.type("X")
        if not p.wait_line("Xbcd"):
            fail("EditMode=Overstrike overwrites", p)
        shapes_before = p.output().count(b"\033[1 q")
        p.keys("IC")
        p.type("Y")
        if not p.wait_line("XYbcd"):
            fail("Ins switches to insert", p)
        if p.output().count(b"\033[1 q") <= shapes_before:
            fail("Ins shows the insert cursor (CursorIns 100: a block)", p)
        p.keys("Escape")
        p.wait_line("")
        p.command("echo ok1", "ok1")
        p.type("abc")
        p.keys("Home")
        p.type("Z")
        if not p.wait_line("Zbc"):
            fail("the next line starts in overstrike again", p)
        if p.output().rfind(b"\033[3 q") < p.output().rfind(b"\033[1 q"):
            fail("the next line starts with the overstrike cursor", p)
        p.keys("Escape")
        p.wait_line("")

        # 300 characters on 80 columns: four rows; moving and deleting across rows.
        long = "".join(f" w{i:02d}xx" for i in range(50))[1:] + "!"
        p.type(long)
        if not p.wait_line(long):
            fail("a 300-character line is shown whole", p)
        rows = p.rows()
        at = max(i for i, r in enumerate(rows) if r.startswith("qp>"))
        if not (rows[at + 3].strip() and (at + 4 >= len(rows) or not rows[at + 4].strip())):
            fail("the line takes four rows", p)
        p.keys("Home", "C-Right", "C-Right", "BSpace")
        expect = long[:11] + long[12:]
        if not p.wait_line(expect):
            fail("Ctrl+Right and Backspace near the start", p)
        p.keys("End", "C-Left", "C-Left", "BSpace")
        expect = expect[:-13] + expect[-12:]
        if not p.wait_line(expect):
            fail("Ctrl+Left and Backspace near the end", p)
        # Backspace at the start of the fourth row joins it to the third.
        p.keys("End", *["Left"] * (len(expect) + 3 - 240), "BSpace")
        expect = expect[:236] + expect[237:]
        if not p.wait_line(expect):
            fail("Backspace across a row boundary", p)
        p.keys("Escape")
        p.wait_line("")

        # File-name completion.
        for name in ["utb.txt", "uta.txt", "ut c.txt", "other.txt"]:
            open(os.path.join(p.work, name), "w").close()
        os.mkdir(os.path.join(p.work, "utdir"))
        with open(os.path.join(p.work, "utrun"), "w") as f:
            f.write("#!/bin/sh\necho ran\n")
        os.chmod(os.path.join(p.work, "utrun"), 0o755)
        p.command("cd " + p.work.replace("/", "\\"))
        p.type("dir ut")
        p.wait_line("dir ut")
        p.keys("Tab")
        if not p.wait_line('dir "ut c.txt"'):
            fail("Tab completes the first match, a blank in quotes", p)
        p.keys("Tab")
        if not p.wait_line("dir uta.txt"):
            fail("Tab again gives the next match", p)
        p.keys("Tab", "BTab")
        if not p.wait_line("dir uta.txt"):
            fail("Shift+Tab goes back", p)
        p.keys("Escape")
        p.wait_line("")
        p.type("ut")
        p.wait_line("ut")
        p.keys("Tab")
        if not p.wait_line("utdir\\"):
            fail("the first word offers directories with a backslash", p)
        p.keys("Tab")
        if not p.wait_line("utrun"):
            fail("the first word offers a program with the execute bit", p)
        # No further match: the line stays and the editor beeps (which also
        # shows the key was read before Escape follows it).
        bells = p.bells()
        p.keys("Tab")
        if not p.wait(lambda t: p.bells() > bells) or p.line() != "utrun":
            fail("text files are not offered for the first word", p)
        p.keys("Escape")
        if not p.wait_line(""):
            fail("Escape clears the line after completion", p)

        # A key alias.
        p.command("alias @F5=dir /b ut*^r")
        before = p.prompts_seen()
        p.keys("F5")
        if not p.wait(lambda t: p.prompts_seen() > before and "utb.txt" in t.split("@F5")[-1]):
            fail("F5 types the alias and runs it", p)

        # UTF-8: typed characters are bytes of the name on disk; widths count.
        open(os.path.join(p.work, "café.txt"), "w").close()
        p.command("echo café", "\ncafé")
        if "\ncafé" not in p.text():
            fail("echo café prints café", p)
        p.command("dir /b caf*", "café.txt")
        p.type("xé")
        p.wait_line("xé")
        p.keys("Left")
        p.type("a")
        if not p.wait_line("xa"):
            fail("Left over é moves one character (and overstrike replaces all of it)", p)
        p.keys("Escape")
        p.wait_line("")
        wide = "日本" * 45
        p.type(wide)
        if not p.wait(lambda t: (p.line() or "").replace(" ", "") == wide):
            fail("a line of wide characters", p)
        rows = p.rows()
        at = max(i for i, r in enumerate(rows) if r.startswith("qp>"))
        # 3 columns of prompt and 38 wide characters: the last cell of the row stays free.
        if rows[at].rstrip() != "qp>" + "日本" * 19 or not rows[at + 1].startswith("日本"):
            fail("wide characters wrap at the right column", p)
    finally:
        p.kill()


if __name__ == "__main__":
    sys.exit(run_scenarios("qora-editor-", scenario))
