#!/usr/bin/env python3
"""SELECT and @SELECT in a real terminal with the session host: marks kept
in the order they were made, the ( ) and [ ] forms, Enter without marks,
Esc going on with the next specification, "*" marking files and no
directory, the 511-character limit, ColorDir colours and /D, the @SELECT
window, and the terminal put back after Esc and after Ctrl+C."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import harness  # noqa: E402
from editor_pane import PROMPT, run_scenario  # noqa: E402


def after(rows, marker):
    """The rows below the last one that shows `marker` (the typed line)."""
    last = max((i for i, r in enumerate(rows) if marker in r), default=-1)
    return [r for r in rows[last + 1:] if r.strip()]


def scenario(p, failures):
    work = p.work

    def expect(cond, what):
        if not cond:
            failures.append(what + "\n" + "\n".join(p.rows()))

    def picker(line):
        p.start(line)
        return p.wait_rows(lambda r: "ENTER to run" in r[0] and len(r) > 2 and r[2].strip(), "the list of " + line)

    def ran(marker, count):
        return p.wait_rows(lambda r: len([x for x in after(r, marker) if not x.startswith(PROMPT)]) >= count
                      and after(r, marker)[-1].startswith(PROMPT), f"{count} lines after {marker!r}")

    # Marks in the order b, c, a run three commands in that order.
    rows = picker("select echo copy (*.txt) target")
    expect(rows[1].startswith("echo copy (*.txt) target") and "Page  1 of  1" in rows[0], "the header rows")
    expect([r[1:6] for r in rows[2:5]] == ["a.txt", "b.txt", "c.txt"], "the entries")
    p.keys("Down", "Space")
    p.wait_rows(lambda r: r[3].startswith("\u25bab.txt"), "b marked")
    p.keys("Space")
    p.wait_rows(lambda r: r[4].startswith("\u25bac.txt"), "c marked")
    p.keys("Home", "+")
    rows = p.wait_rows(lambda r: r[2].startswith("\u25baa.txt") and "Marked:    3 files" in r[1], "a marked")
    p.keys("Enter")
    rows = ran("echo copy", 3)
    expect(after(rows, "echo copy")[:3] == ['copy "b.txt" target', 'copy "c.txt" target', 'copy "a.txt" target'],
           "three commands in the order of marking")

    # The [ ] form: one DEL with every marked name after its directory.
    picker("select del [sub\\*.bak]")
    p.keys("*")
    p.wait_rows(lambda r: "Marked:    2 files" in r[1], "both marked")
    p.keys("Enter")
    p.wait_prompt()
    p.wait_rows(lambda r: not os.path.exists(os.path.join(work, "sub", "x.bak"))
           and not os.path.exists(os.path.join(work, "sub", "y.bak")), "the files deleted")
    for name in ("x.bak", "y.bak"):
        with open(os.path.join(work, "sub", name), "w") as f:
            f.write(name)
    picker("select echo del [sub\\*.bak]")
    p.keys("*", "Enter")
    rows = ran("echo del", 1)
    expect(after(rows, "echo del")[0] == 'del sub\\"x.bak" sub\\"y.bak"', "the names of one DEL")

    # Enter without marks runs the highlighted entry only; Esc runs nothing
    # and goes on with the next specification.
    picker("select echo one (*.txt)")
    p.keys("Down", "Enter")
    rows = ran("echo one", 1)
    expect(after(rows, "echo one")[0] == 'one "b.txt"', "Enter without marks")
    rows = picker("select echo two (*.txt sub\\*.bak)")
    p.keys("Escape")
    p.wait_rows(lambda r: "ENTER to run" in r[0] and r[2][1:6] == "x.bak", "the second specification")
    p.keys("Enter")
    rows = ran("echo two", 1)
    expect(after(rows, "echo two")[0] == 'two sub\\"x.bak"', "Esc went on with the next specification")
    p.wait_prompt()
    failures.extend(f"after SELECT: {x}" for x in p.terminal_problems())

    # "*" marks every file and no directory.
    rows = picker("select echo all (*)")
    p.keys("*")
    rows = p.wait_rows(lambda r: "Marked:    4 files" in r[1], "the files marked")
    dirs = [r for r in rows[2:] if "<DIR>" in r]
    expect(dirs and all(r[0] == " " for r in dirs), "a directory was marked")
    p.keys("Enter")
    rows = ran("echo all", 4)
    expect(sorted(after(rows, "echo all")[:4]) == ['all "a.txt"', 'all "b.txt"', 'all "c.txt"', 'all "list.txt"'],
           "the files of *")

    # A name the command line would read as more than a name is refused;
    # the other names go on.
    picker("select echo odd [odd\\*]")
    p.keys("*", "Enter")
    rows = ran("echo odd", 3)
    shown = after(rows, "echo odd")
    expect("SYS0123" in shown[0] and "50%off.txt" in "".join(shown) and 'odd odd\\"plain.txt"' in shown,
           "the name with a % was not refused alone")

    # A command of 511 characters or more is refused and nothing runs.
    picker("select echo many [long\\*]")
    p.keys("*", "Enter")
    rows = p.wait_rows(lambda r: any("Command line too long" in x for x in r), "the limit")
    expect(not any("long\\" in x for x in after(rows, "echo many")), "a command too long ran")

    # ColorDir colours, and none with /D (row 3 is not the highlighted one).
    p.command("set colordir=txt:bright red")
    picker("select echo (*.txt)")
    coloured = p.text(colours=True).split("\n")[3]
    red = re.compile(r"\x1b\[([0-9;]*;)?(31|91)m")
    expect(red.search(coloured), f"no ColorDir colour: {coloured!r}")
    p.keys("Escape")
    p.wait_prompt()
    picker("select /d echo (*.txt)")
    coloured = p.text(colours=True).split("\n")[3]
    expect(not red.search(coloured), f"a colour with /D: {coloured!r}")
    p.keys("C-c")
    p.wait_prompt()
    failures.extend(f"after Ctrl+C in SELECT: {x}" for x in p.terminal_problems())
    if not p.command("echo result=%_?", "result=3"):
        failures.append("LIST after Ctrl+C: no result 3\n" + p.text())

    # @SELECT: the lines in a window, the chosen one printed; Esc gives empty.
    p.start("echo [%@select[list.txt,2,10,12,50,Pick]]")
    rows = p.wait_rows(lambda r: any("\u2502three" in x for x in r), "the window")
    expect(any("\u2500Pick\u2500" in x for x in rows), "the title")
    p.keys("Down", "Enter")
    p.wait_rows(lambda r: "[two]" in r, "the chosen line")
    p.start("echo [%@select[list.txt,2,10,12,50,Pick]]")
    p.wait_rows(lambda r: any("\u2502three" in x for x in r), "the window again")
    p.keys("Escape")
    p.wait_rows(lambda r: "[]" in r, "an empty value")
    # CON: standard input's lines when it is redirected.
    p.start("type list.txt | echo [%@select[con,2,10,12,50,Input]]")
    p.wait_rows(lambda r: any("\u2500Input\u2500" in x for x in r), "the window of standard input")
    p.keys("Down", "Down", "Enter")
    p.wait_rows(lambda r: "[three]" in r, "the line of standard input")


def main():
    qora = harness.qora_or_skip()
    if not qora:
        return harness.SKIP
    failures = []
    with harness.work_dirs("qora-select-") as (base, work, _):
        for name in ("a.txt", "b.txt", "c.txt"):
            with open(os.path.join(work, name), "w") as f:
                f.write(name)
        with open(os.path.join(work, "list.txt"), "w") as f:
            f.write("one\ntwo\nthree\n")
        os.mkdir(os.path.join(work, "sub"))
        os.mkdir(os.path.join(work, "long"))
        for name in ("x.bak", "y.bak"):
            with open(os.path.join(work, "sub", name), "w") as f:
                f.write(name)
        os.mkdir(os.path.join(work, "odd"))
        for name in ("50%off.txt", "plain.txt"):
            open(os.path.join(work, "odd", name), "w").close()
        for i in range(20):
            open(os.path.join(work, "long", "a-rather-long-file-name-%02d.dat" % i), "w").close()
        run_scenario(qora, base, scenario, failures, name="select")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
