#!/usr/bin/env python3
"""The line editor's pop-up windows at a real terminal: the history window at
its configured place (moved left so its shadow fits), Enter running the chosen
line, Esc putting back exactly what the window covered (colours included,
also over a program's coloured output), Ctrl+D deleting an entry, and the
directory window changing the directory. Exits 77 (skipped) without tmux."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from editor_pane import EditorPane, run_scenarios  # noqa: E402


def window_open(p, title):
    return p.wait(lambda t: title in t and "┘" in t)


def window_closed(p, title):
    return p.wait(lambda t: title not in t)


def history_window(qora, base, fail):
    p = EditorPane(qora, base, name="hw")
    try:
        if not p.wait(lambda t: "qp>" in t):
            return fail("no prompt", p)
        for i in range(1, 5):
            p.command(f"echo line{i}", f"\nline{i}")
        # A coloured listing from a program under the window.
        for n in ["red.sh", "dir1"]:
            open(os.path.join(p.work, n), "w").close() if n.endswith(".sh") else os.mkdir(os.path.join(p.work, n))
        os.chmod(os.path.join(p.work, "red.sh"), 0o755)
        p.command("cls & ls --color=always -1 & echo " + "=" * 70, "\n" + "=" * 70)
        before = p.looks()
        shown = p.text(colours=True)

        p.keys("PPage")
        if not window_open(p, " History "):
            return fail("PgUp opens the history window", p)
        rows = p.rows()
        # HistWinTop 1, HistWinLeft 40, six lines of history: frame rows 1-7.
        if not (rows[1][40] == "┌" and rows[1][75] == "┐" and " History " in rows[1] and rows[7][40] == "└"):
            fail("the window at HistWinTop 1, HistWinLeft 40, 36 wide, fitted to the list", p)
        if "↑↓" not in rows[7]:
            fail("the hint line", p)
        p.keys("Escape")
        if not window_closed(p, " History "):
            return fail("Esc closes the window", p)
        if p.wait(lambda t: p.looks() == before) is None:
            fail("the screen after Esc is exactly as before, colours included\nbefore:\n" + shown +
                 "\nafter:\n" + p.text(colours=True), p)

        # Enter runs the chosen line.
        p.keys("PPage")
        window_open(p, " History ")
        p.keys("Up", "Up")
        p.keys("Enter")
        if not p.wait(lambda t: "qp>echo line3" in t and "\nline3" in t.split("qp>echo line3")[-1]):
            fail("Enter in the window runs the chosen line", p)

        # Ctrl+D deletes the highlighted entry; a prefix lists only its matches.
        p.type("echo line")
        p.wait_line("echo line")
        p.keys("PPage")
        window_open(p, " History ")
        p.keys("Home", "C-d", "Escape")
        window_closed(p, " History ")
        p.keys("Escape")
        p.wait_line("")
        p.command("history", "qp>history")
        listed = p.text().split("qp>history")[-1]
        if "line1" in listed or "line2" not in listed:
            fail("Ctrl+D in the window deletes the entry from the history", p)

        # The directory window: Enter changes to the chosen directory.
        os.mkdir(os.path.join(p.work, "sub1"))
        p.command("cd sub1")
        p.command("cd ..")
        p.keys("C-PPage")
        if not window_open(p, " Directories "):
            return fail("Ctrl+PgUp opens the directory window", p)
        p.keys("Home", "Down", "Enter")
        window_closed(p, " Directories ")
        p.command("echo [%_cwd]", "]")
        if not p.text().rstrip().split("\n")[-3].endswith("\\work\\sub1]"):
            fail("Enter in the directory window changes to it", p)
    finally:
        p.kill()


def fitted_window(qora, base, fail):
    p = EditorPane(qora, base, ini="HistWinLeft=70\nHistWinTop=20\nHistWinColor=bright white on blue\n", name="fit")
    try:
        if not p.wait(lambda t: "qp>" in t):
            return fail("no prompt", p)
        for i in range(1, 8):
            p.command(f"echo item{i}")
        p.keys("PPage")
        if not window_open(p, " History "):
            return fail("PgUp opens the window", p)
        rows = p.rows()
        # 36 wide from column 70 would end at 105: moved left so that the
        # frame ends at 77 and the shadow takes 78-79; and up to the last row.
        top = next((i for i, r in enumerate(rows) if " History " in r), -1)
        if top < 0 or rows[top][42] != "┌" or rows[top][77] != "┐":
            fail("HistWinLeft 70 on 80 columns moves the window left so its shadow fits", p)
        if not any(r[42:43] == "└" for r in rows[top:25]):
            fail("the window's bottom line is on the screen", p)
        coloured = p.text(colours=True).split("\n")[top + 1]
        if "44m" not in coloured:
            fail("HistWinColor colours the window", p)
        p.keys("Escape")
        window_closed(p, " History ")
    finally:
        p.kill()


if __name__ == "__main__":
    sys.exit(run_scenarios("qora-popup-", history_window, fitted_window))
