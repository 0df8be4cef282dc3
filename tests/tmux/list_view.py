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
from fullscreen import Pane, check_terminal  # noqa: E402

LINE = "line %05d: " + "x" * 38 + "\n"  # 51 bytes
PIPE_LINE = "pipe %06d " + "." * 19 + "\n"  # 32 bytes


def run_list(p, args, first_row):
    p.line("list " + args)
    return p.row(1, first_row)


def percent(rows):
    return int(rows[0][75:78])


def scenario(p, work, failures):
    def expect(cond, what):
        if not cond:
            failures.append(what + "\n" + "\n".join(p.rows()))

    # A 600 KB file: pages of 23 lines down to the end and Home back.
    rows = run_list(p, "600k.txt", "line 00001:")
    expect(rows[24].startswith("line 00024:") and percent(rows) == 0, "first page")
    p.keys(*["PageDown"] * 100)
    rows = p.row(1, "line 02301:")
    middle = percent(rows)
    expect(middle == 2300 * 51 * 100 // 612000, f"percentage {middle} after 100 pages")
    p.keys(*["PageDown"] * 421)
    rows = p.row(1, "line 11984:")
    expect(rows[17].startswith("line 12000:") and rows[18].strip() == "", "the last page ends with the last line")
    expect(percent(rows) == 99, f"percentage {percent(rows)} on the last page")
    bells = p.bell_count()
    p.keys("PageDown")
    p.wait(lambda r: p.bell_count() > bells, "a beep for PgDn at the end")
    p.keys("Home")
    rows = p.row(1, "line 00001:")
    expect(rows[24].startswith("line 00024:") and percent(rows) == 0, "Home")
    p.keys("End")
    rows = p.row(24, "line 12000:")
    expect(rows[1].startswith("line 11977:"), "End shows the last screenful")
    p.keys("Escape")
    check_terminal(p, failures, "Esc")

    # An empty file.
    p.line("list empty.txt")
    rows = p.wait(lambda r: "PgUp PgDn" in r[0] and r[0][75:79] == "100%", "100% for an empty file")
    expect(all(not r.strip() for r in rows[1:25]), "an empty file shows no text")
    p.keys("Escape")
    p.prompt()

    # Find in another case, Next, and a failed Find that leaves the screen.
    run_list(p, "find.txt", "alpha")
    p.keys("f")
    p.wait(lambda r: "Find:" in r[0], "the Find prompt")
    p.type("HELLO")
    p.keys("Enter")
    p.row(1, "Hello World")
    p.keys("n")
    p.row(1, "say hello again")
    # Next keeps the text of the Find.
    p.keys("Home", "n")
    p.row(1, "Hello World")
    p.keys("n")
    p.row(1, "say hello again")
    p.keys("f")
    p.wait(lambda r: "Find:" in r[0], "the Find prompt")
    p.type("nowhere")
    p.keys("Enter")
    rows = p.wait(lambda r: "Not found--press a key to continue" in r[0], "Not found")
    expect(rows[1].startswith("say hello again"), "a failed Find moved the text")
    p.keys("x")
    p.wait(lambda r: "PgUp PgDn" in r[0], "the status line back")
    p.keys("Escape")
    p.prompt()

    # A line longer than the screen: its first columns, Right by 8, W wraps.
    long = "".join("%010d" % i for i in range(20))
    run_list(p, "long.txt", long[:80])
    p.keys("Right")
    p.row(1, long[8:88])
    p.keys("Left", "w")
    rows = p.row(2, long[80:160])
    expect(rows[1] == long[:80] and rows[3].startswith(long[160:]) and rows[4].startswith("second"), "wrapping")
    p.keys("w", "Escape")
    p.prompt()

    # Esc goes on with the next file; without a printer P reports LPT1 and
    # the view goes on.
    run_list(p, "find.txt long.txt", "alpha")
    if not shutil.which("lp") and not os.path.exists("/usr/bin/lp"):
        p.keys("p")
        p.wait(lambda r: any('"LPT1"' in x for x in r), "the printer error")
        p.keys("x")
        rows = p.wait(lambda r: "PgUp PgDn" in r[0], "the view after the printer error")
        expect(rows[1].startswith("alpha") and rows[3].startswith("Hello World"), "the text after the printer error")
    p.keys("Escape")
    p.row(1, long[:80])
    p.keys("Escape")
    p.prompt()


    # UTF-8: characters at their widths; horizontal scrolling never cuts one.
    run_list(p, "utf8.txt", "café au lait")
    p.row(2, "日本語のテキスト")
    p.keys("Right")
    # Columns 8.. of "x日本語日本語...": 日 at 7-8 is cut, so a blank, then 本.
    rows = p.row(3, " 本語日本語")
    p.keys("Right", "Left")
    rows = p.row(3, " 本語日本語")
    p.keys("Left")
    p.row(3, "x日本語")
    p.keys("Escape")
    p.prompt()

    # A pipe of 1 MB: End, then back until the buffer's start, then a beep.
    p.line("type pipe.txt | list /s")
    p.row(1, "pipe 000001")
    p.keys("End")
    p.row(24, "pipe 032768")
    p.keys(*["PageUp"] * 340)
    rows = p.row(1, "pipe ", "PgUp back")
    last_top = None
    for _ in range(100):
        rows = p.rows()
        top = rows[1]
        if top == last_top:
            break
        last_top = top
        bells = p.bell_count()
        p.keys("PageUp")
        p.wait(lambda r: r[1] != top or p.bell_count() > bells, "PgUp to move or beep")
    number = int(last_top.split()[1])
    expect(number * 32 >= 1048576 - 262144 - 32 and number < 32768 - 24, f"scrolled back to line {number}")
    bells = p.bell_count()
    p.keys("Up")
    p.wait(lambda r: p.bell_count() > bells, "a beep for Up at the buffer's start")
    p.keys("Escape")
    p.prompt()

    # A window-size change redraws at the new size; Ctrl+C ends with 3.
    run_list(p, "600k.txt", "line 00001:")
    p.srv("resize-window", "-t", "0", "-x", "60", "-y", "20")
    rows = p.wait(lambda r: len(r) >= 20 and r[19].startswith("line 00019:") and r[0].rstrip().endswith(" 0%"),
                  "the redraw at 60 x 20")
    p.keys("PageDown")
    p.row(1, "line 00019:")
    p.srv("resize-window", "-t", "0", "-x", "80", "-y", "25")
    p.row(24, "line 00042:")
    p.keys("C-c")
    check_terminal(p, failures, "Ctrl+C")
    p.line("echo result=%_?")
    p.wait(lambda r: any(x.startswith("result=3") for x in r), "result 3")


def list_colors(p, failures):
    """ListColors: the text area in that colour, the status line inverse."""
    run_list(p, "find.txt", "alpha")
    coloured = p.srv("capture-pane", "-p", "-e", "-t", "0").stdout.split("\n")
    if not re.search(r"\x1b\[([0-9;]*;)?44m", coloured[1]):
        failures.append(f"ListColors: text row not blue: {coloured[1]!r}")
    if not (re.search(r"\x1b\[([0-9;]*;)?34m", coloured[0]) and re.search(r"\x1b\[([0-9;]*;)?47m", coloured[0])):
        failures.append(f"ListColors: status row not blue on white: {coloured[0]!r}")


def main():
    qora = harness.qora_or_skip()
    if not qora:
        return harness.SKIP
    failures = []
    with harness.work_dirs("qora-list-") as (base, work, run):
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
        p = Pane(qora, base, work, run)
        try:
            p.prompt()
            scenario(p, work, failures)
        except AssertionError as e:
            failures.append(str(e))
        finally:
            p.srv.kill()
        os.mkdir(os.path.join(base, "qora"))
        with open(os.path.join(base, "qora", "QORA.INI"), "w") as f:
            f.write("ListColors=bright white on blue\n")
        p = Pane(qora, base, work, run, "colours")
        try:
            p.prompt()
            list_colors(p, failures)
        except AssertionError as e:
            failures.append(str(e))
        finally:
            p.srv.kill()
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
