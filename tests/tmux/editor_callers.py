#!/usr/bin/env python3
"""What reads a line through the editor at a real terminal: ESET, INPUT, the
DATE prompt and DESCRIBE; pasted text (2,000 characters in 40 lines, as a
bracketed paste and typed ahead); a window resized while a long line is
edited; a hang-up while editing. Exits 77 (skipped) when tmux is missing."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from editor_pane import EditorPane, run_scenarios  # noqa: E402


def callers(qora, base, fail):
    p = EditorPane(qora, base, ini="EditMode=Insert\n", name="calls")
    try:
        if not p.wait(lambda t: "qp>" in t):
            return fail("no prompt", p)
        # ESET shows the value to edit and stores the edited one.
        p.type("eset path")
        p.keys("Enter")
        if not p.wait(lambda t: "PATH=C:\\usr\\bin;C:\\bin" in t):
            return fail("ESET PATH shows PATH's value", p)
        p.keys("End")
        p.type(";C:\\extra")
        p.wait(lambda t: "C:\\bin;C:\\extra" in t)
        p.keys("Enter")
        p.command("echo [%path]", "]")
        if "[C:\\usr\\bin;C:\\bin;C:\\extra]" not in p.text():
            fail("ESET stores the edited value", p)

        # INPUT at the console edits into the variable.
        p.type("input Name: %%n")
        p.keys("Enter")
        p.wait(lambda t: t.rstrip().endswith("Name:"))
        p.type("Xnn")
        p.keys("Home", "Delete")
        p.type("A")
        p.wait(lambda t: "Name: Ann" in t)
        p.keys("Enter")
        p.command("echo [%n]", "[")
        if "[Ann]" not in p.text():
            fail("INPUT at the console edits into the variable", p)

        # DATE without an argument asks through the editor: Ctrl+End deletes
        # what was typed, so the empty answer keeps the date.
        p.type("date")
        p.keys("Enter")
        p.wait(lambda t: t.rstrip().endswith("New date (mm-dd-yy):"))
        p.type("99-99-99")
        p.keys("Home", "C-End")
        before = p.prompts_seen()
        p.keys("Enter")
        p.wait(lambda t: p.prompts_seen() > before)
        if "Invalid date" in p.text():
            fail("the DATE prompt reads its answer with the editor", p)

        # DESCRIBE with no text edits the existing description.
        open(os.path.join(p.work, "a.txt"), "w").close()
        p.command('describe a.txt "old text"')
        p.type("describe a.txt")
        p.keys("Enter")
        if not p.wait(lambda t: t.rstrip().endswith(": old text")):
            return fail("DESCRIBE shows the description to edit", p)
        p.keys("End")
        p.type(" and new")
        p.wait(lambda t: "old text and new" in t)
        p.keys("Enter")
        p.command("echo done", "\ndone")
        with open(os.path.join(p.work, "DESCRIPT.ION"), encoding="latin-1") as f:
            if "old text and new" not in f.read():
                fail("DESCRIBE stores the edited description", p)
    finally:
        p.kill()


def paste(qora, base, fail):
    p = EditorPane(qora, base, name="paste")
    try:
        if not p.wait(lambda t: "qp>" in t):
            return fail("no prompt", p)
        # 40 lines of 50 characters, tabs and all: a bracketed paste.
        lines = [f"echo line{i:02d}\t" + "x" * 32 + f" >> p.txt" for i in range(40)]
        text = "\r".join(lines) + "\r"
        buf = os.path.join(base, "paste.txt")
        with open(buf, "w") as f:
            f.write(text)
        p.run(["load-buffer", "-b", "q", buf])
        p.run(["paste-buffer", "-p", "-b", "q", "-t", "t"])
        out = os.path.join(p.work, "p.txt")

        def count():
            try:
                with open(out) as f:
                    return f.read().split("\n")
            except FileNotFoundError:
                return []
        end = time.time() + 30
        while time.time() < end and len(count()) < 41:
            time.sleep(0.1)
        got = [l.split("\t")[0] for l in count() if l]
        if got != [f"line{i:02d}" for i in range(40)]:
            fail(f"a pasted block of 40 lines runs every line in order: {got}", p)

        # Typed ahead without brackets, while the lines run.
        p.command("del /q p.txt")
        p.type("".join(f"echo t{i:02d} >> p.txt\r" for i in range(20)))
        end = time.time() + 30
        while time.time() < end and len(count()) < 21:
            time.sleep(0.1)
        if [l.strip() for l in count() if l] != [f"t{i:02d}" for i in range(20)]:
            fail("typed-ahead lines all run in order", p)

        # A window resized while a long line is edited.
        p.command("cls")
        long = "echo " + "".join(f"{i:03d}abcdef " for i in range(20)).rstrip()
        p.type(long)
        if not p.wait_line(long):
            return fail("the long line before resizing", p)
        drawn = len(p.output())
        p.run(["resize-window", "-t", "t", "-x", "60", "-y", "25"])
        # The shell draws the line again (it clears below it first).
        if not p.wait(lambda t: b"\x1b[J" in p.output()[drawn:] and p.line() == long and
                      all(len(r) <= 60 for r in t.split("\n"))):
            fail("the line is drawn again at the new width", p)
        # Wider again: the rows join.
        drawn = len(p.output())
        p.run(["resize-window", "-t", "t", "-x", "100", "-y", "25"])
        if not p.wait(lambda t: b"\x1b[J" in p.output()[drawn:] and p.line() == long and
                      any(len(r) > 80 for r in t.split("\n"))):
            fail("the line is drawn again when the window grows", p)
        # Overstrike (the default): the first character replaced and put back.
        p.keys("Home")
        p.type("#")
        if not p.wait_line("#" + long[1:]):
            fail("editing goes on correctly after the resize", p)
        p.keys("Home")
        p.type("e")
        p.keys("Enter")
        joined = lambda: p.run(["capture-pane", "-p", "-J", "-t", "t"]).stdout
        if not p.wait(lambda t: "\n000abcdef" in joined() and joined().count("019abcdef") >= 2):
            fail("the line runs intact after the resize", p)
    finally:
        p.kill()


def hangup(qora, base, fail):
    after = "echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo)' | tr '\\n' ' '; echo"
    p = EditorPane(qora, base, name="hup", after=after)
    try:
        if not p.wait(lambda t: "qp>" in t):
            return fail("no prompt", p)
        p.type("a half-typed line")
        p.wait_line("a half-typed line")
        pid = p.shell_pid()
        if pid is None:
            return fail("no shell process", p)
        os.kill(pid, signal.SIGHUP)
        t = p.wait(lambda t: "icanon" in t.split("EXIT=")[-1])
        if not t or "EXIT=3" not in t:
            fail("a hang-up ends the shell with exit code 3", p)
        modes = (t or "").split("EXIT=")[-1]
        if "-icanon" in modes or "-echo" in modes:
            fail("the terminal's modes are back after the hang-up", p)
    finally:
        p.kill()


if __name__ == "__main__":
    sys.exit(run_scenarios("qora-callers-", callers, paste, hangup))
