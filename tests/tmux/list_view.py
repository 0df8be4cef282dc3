#!/usr/bin/env python3
"""LIST in a real terminal with the session host (80 x 25, so 24 text rows
and pages of 23 lines): paging through a 600 KB file and back, the
percentage, an empty file, Find and Next, horizontal scrolling and wrapping,
a pipe scrolled back to the buffer's start, UTF-8 text, a window-size
change, and the terminal put back after Esc and after Ctrl+C."""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import harness  # noqa: E402
from editor_pane import run_scenario  # noqa: E402

LINE = "line %05d: " + "x" * 38 + "\n"  # 51 bytes
PIPE_LINE = "pipe %06d " + "." * 19 + "\n"  # 32 bytes


def run_list(p, args, first_row):
    p.start("list " + args)
    return p.wait_row(1, first_row)


def percent(rows):
    return int(rows[0][75:78])


def scenario(p, failures):
    def expect(cond, what):
        if not cond:
            failures.append(what + "\n" + "\n".join(p.rows()))

    # A 600 KB file: pages of 23 lines down to the end and Home back.
    rows = run_list(p, "600k.txt", "line 00001:")
    expect(rows[24].startswith("line 00024:") and percent(rows) == 0, "first page")
    p.keys(*["PageDown"] * 100)
    rows = p.wait_row(1, "line 02301:")
    middle = percent(rows)
    expect(middle == 2300 * 51 * 100 // 612000, f"percentage {middle} after 100 pages")
    p.keys(*["PageDown"] * 421)
    rows = p.wait_row(1, "line 11984:")
    expect(rows[17].startswith("line 12000:") and rows[18].strip() == "", "the last page ends with the last line")
    expect(percent(rows) == 99, f"percentage {percent(rows)} on the last page")
    bells = p.bells()
    p.keys("PageDown")
    p.wait_rows(lambda r: p.bells() > bells, "a beep for PgDn at the end")
    p.keys("Home")
    rows = p.wait_row(1, "line 00001:")
    expect(rows[24].startswith("line 00024:") and percent(rows) == 0, "Home")
    p.keys("End")
    rows = p.wait_row(24, "line 12000:")
    expect(rows[1].startswith("line 11977:"), "End shows the last screenful")
    p.keys("Escape")
    p.wait_prompt()
    failures.extend(f"after Esc: {x}" for x in p.terminal_problems())

    # An empty file.
    p.start("list empty.txt")
    rows = p.wait_rows(lambda r: "PgUp PgDn" in r[0] and r[0][75:79] == "100%", "100% for an empty file")
    expect(all(not r.strip() for r in rows[1:25]), "an empty file shows no text")
    p.keys("Escape")
    p.wait_prompt()

    # Find in another case, Next, and a failed Find that leaves the screen.
    run_list(p, "find.txt", "alpha")
    p.keys("f")
    p.wait_rows(lambda r: "Find:" in r[0], "the Find prompt")
    p.type("HELLO")
    p.keys("Enter")
    p.wait_row(1, "Hello World")
    p.keys("n")
    p.wait_row(1, "say hello again")
    # Next keeps the text of the Find.
    p.keys("Home", "n")
    p.wait_row(1, "Hello World")
    p.keys("n")
    p.wait_row(1, "say hello again")
    p.keys("f")
    p.wait_rows(lambda r: "Find:" in r[0], "the Find prompt")
    p.type("nowhere")
    p.keys("Enter")
    rows = p.wait_rows(lambda r: "Not found--press a key to continue" in r[0], "Not found")
    expect(rows[1].startswith("say hello again"), "a failed Find moved the text")
    p.keys("x")
    p.wait_rows(lambda r: "PgUp PgDn" in r[0], "the status line back")
    p.keys("Escape")
    p.wait_prompt()

    # A line longer than the screen: its first columns, Right by 8, W wraps.
    long = "".join("%010d" % i for i in range(20))
    run_list(p, "long.txt", long[:80])
    p.keys("Right")
    p.wait_row(1, long[8:88])
    p.keys("Left", "w")
    rows = p.wait_row(2, long[80:160])
    expect(rows[1] == long[:80] and rows[3].startswith(long[160:]) and rows[4].startswith("second"), "wrapping")
    p.keys("w", "Escape")
    p.wait_prompt()

    # Esc goes on with the next file; without a printer P reports LPT1 and
    # the view goes on.
    run_list(p, "find.txt long.txt", "alpha")
    if not shutil.which("lp") and not os.path.exists("/usr/bin/lp"):
        p.keys("p")
        p.wait_rows(lambda r: any('"LPT1"' in x for x in r), "the printer error")
        p.keys("x")
        rows = p.wait_rows(lambda r: "PgUp PgDn" in r[0], "the view after the printer error")
        expect(rows[1].startswith("alpha") and rows[3].startswith("Hello World"), "the text after the printer error")
    p.keys("Escape")
    p.wait_row(1, long[:80])
    p.keys("Escape")
    p.wait_prompt()


    # UTF-8: characters at their widths; horizontal scrolling never cuts one.
    run_list(p, "utf8.txt", "café au lait")
    p.wait_row(2, "日本語のテキスト")
    p.keys("Right")
    # Columns 8.. of "x日本語日本語...": 日 at 7-8 is cut, so a blank, then 本.
    rows = p.wait_row(3, " 本語日本語")
    p.keys("Right", "Left")
    rows = p.wait_row(3, " 本語日本語")
    p.keys("Left")
    p.wait_row(3, "x日本語")
    p.keys("Escape")
    p.wait_prompt()

    # A pipe of 1 MB: End, then back until the buffer's start, then a beep.
    p.start("type pipe.txt | list /s")
    p.wait_row(1, "pipe 000001")
    p.keys("End")
    p.wait_row(24, "pipe 032768")
    p.keys(*["PageUp"] * 340)
    rows = p.wait_row(1, "pipe ")
    last_top = None
    for _ in range(100):
        rows = p.rows()
        top = rows[1]
        if top == last_top:
            break
        last_top = top
        bells = p.bells()
        p.keys("PageUp")
        p.wait_rows(lambda r: r[1] != top or p.bells() > bells, "PgUp to move or beep")
    number = int(last_top.split()[1])
    expect(number * 32 >= 1048576 - 262144 - 32 and number < 32768 - 24, f"scrolled back to line {number}")
    bells = p.bells()
    p.keys("Up")
    p.wait_rows(lambda r: p.bells() > bells, "a beep for Up at the buffer's start")
    p.keys("Escape")
    p.wait_prompt()

    # A window-size change redraws at the new size; Ctrl+C ends with 3.
    run_list(p, "600k.txt", "line 00001:")
    p.run(["resize-window", "-t", "t", "-x", "60", "-y", "20"])
    rows = p.wait_rows(lambda r: len(r) >= 20 and r[19].startswith("line 00019:") and r[0].rstrip().endswith(" 0%"),
                  "the redraw at 60 x 20")
    p.keys("PageDown")
    p.wait_row(1, "line 00019:")
    p.run(["resize-window", "-t", "t", "-x", "80", "-y", "25"])
    p.wait_row(24, "line 00042:")
    p.keys("C-c")
    p.wait_prompt()
    failures.extend(f"after Ctrl+C: {x}" for x in p.terminal_problems())
    if not p.command("echo result=%_?", "result=3"):
        failures.append("LIST after Ctrl+C: no result 3\n" + p.text())


def list_colors(p, failures):
    """ListColors: the text area in that colour, the status line inverse."""
    run_list(p, "find.txt", "alpha")
    coloured = p.text(colours=True).split("\n")
    if not re.search(r"\x1b\[([0-9;]*;)?44m", coloured[1]):
        failures.append(f"ListColors: text row not blue: {coloured[1]!r}")
    if not (re.search(r"\x1b\[([0-9;]*;)?34m", coloured[0]) and re.search(r"\x1b\[([0-9;]*;)?47m", coloured[0])):
        failures.append(f"ListColors: status row not blue on white: {coloured[0]!r}")


def main():
    qora = harness.qora_or_skip()
    if not qora:
        return harness.SKIP
    failures = []
    with harness.work_dirs("qora-list-") as (base, work, _):
        with open(os.path.join(work, "600k.txt"), "w") as f:
            f.write("".join(LINE % i for i in range(1, 12001)))
        open(os.path.join(work, "empty.txt"), "w").close()
        with open(os.path.join(work, "find.txt"), "w") as f:
            f.write("alpha\nbeta\nHello World\ngamma\nsay hello again\nend\n")
        with open(os.path.join(work, "long.txt"), "w") as f:
            f.write("".join("%010d" % i for i in range(20)) + "\nsecond\n")
        with open(os.path.join(work, "utf8.txt"), "w", encoding="utf-8") as f:
            f.write("café au lait\n日本語のテキスト\nx" + "日本語" * 20 + "\n")
        with open(os.path.join(work, "pipe.txt"), "w") as f:
            f.write("".join(PIPE_LINE % i for i in range(1, 32769)))
        run_scenario(qora, base, scenario, failures, name="list")
        run_scenario(qora, base, list_colors, failures, name="colours", ini="ListColors=bright white on blue\n")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
