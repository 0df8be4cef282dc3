#!/usr/bin/env python3
"""Builds the command reference's text book and HTML from its one source,
the manual page docs/qora.1 (which `man ./docs/qora.1` reads as it is).

    make_reference.py SOURCE --text BOOK.txt --html BOOK.html

The source uses a small part of man(7): .TH .SH .SS .PP/.LP/.P .TP .IP
.RS/.RE .nf/.fi .EX/.EE .B .I .BR .RB .IR .BI .br .sp and the escapes
\\fB \\fI \\fR \\fP \\- \\e \\& \\(em \\(en \\(bu \\(aq \\(dq and "\\ ".

In the text book a section heading starts in column 0 and a subsection
heading in column 3; everything else is indented further, so the viewer
finds a topic by its heading."""
import argparse
import html
import re
import sys
import textwrap

WIDTH = 78
BODY = 7
STEP = 7

ESCAPES = {r"\-": "-", r"\e": "\\", r"\&": "", r"\(em": "--", r"\(en": "-", r"\(bu": "*",
           r"\(aq": "'", r"\(dq": '"', r"\ ": "\u00a0", r"\(ga": "`", r"\(ti": "~", r"\(ha": "^"}
FONT = re.compile(r"\\f[BIRP]")


def args_of(line):
    """The arguments of a request line, double quotes grouping."""
    out, cur, quoted, i = [], "", False, 0
    while i < len(line):
        c = line[i]
        if c == '"':
            if quoted and i + 1 < len(line) and line[i + 1] == '"':
                cur += '"'
                i += 2
                continue
            quoted = not quoted
        elif c in " \t" and not quoted:
            if cur:
                out.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    if cur:
        out.append(cur)
    return out


def alternate(words, fonts):
    return "".join(f"\\f{fonts[i % 2]}{w}" for i, w in enumerate(words)) + "\\fR"


def inline(line):
    """A text line with font requests turned into inline font escapes."""
    if not line.startswith("."):
        return line
    req, _, rest = line[1:].partition(" ")
    words = args_of(rest)
    if req in ("B", "I"):
        return f"\\f{req}{' '.join(words)}\\fR"
    if req in ("BR", "RB", "IR", "RI", "BI", "IB"):
        return alternate(words, req)
    return None


def parse(path):
    """The source as a list of blocks: (kind, indent, tag, text lines)."""
    blocks = []
    indent = BODY
    stack = []
    para = None
    fill = True

    def flush():
        nonlocal para
        if para and (para[3] or para[2] is not None):
            blocks.append(para)
        para = None

    def new(kind, ind, tag=None):
        nonlocal para
        flush()
        para = [kind, ind, tag, []]

    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    title = ""
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith('.\\"') or line.startswith("'\\\""):
            continue
        if not fill and not line.startswith("."):
            para[3].append(line)
            continue
        if line.startswith(".") and inline(line) is None:
            req, _, rest = line[1:].partition(" ")
            a = args_of(rest)
            if req == "TH":
                title = a
            elif req in ("SH", "SS"):
                flush()
                indent = BODY
                stack.clear()
                blocks.append([req, 0, " ".join(a), []])
            elif req in ("PP", "LP", "P"):
                new("P", indent)
            elif req == "TP":
                tag = inline(lines[i]) if lines[i].startswith(".") else lines[i]
                i += 1
                new("T", indent, tag)
            elif req == "IP":
                new("T" if a else "P", indent + (STEP if not a else 0), a[0] if a else None)
            elif req == "RS":
                flush()
                stack.append(indent)
                indent += int(a[0]) if a else STEP
                new("P", indent)
            elif req == "RE":
                flush()
                indent = stack.pop() if stack else BODY
                new("P", indent)
            elif req in ("nf", "EX"):
                new("N", indent + (STEP if req == "EX" else 0))
                fill = False
            elif req in ("fi", "EE"):
                flush()
                fill = True
                new("P", indent)
            elif req == "br":
                if para is None:
                    new("P", indent)
                para[3].append("\n")
            elif req == "sp":
                new("P", indent)
            else:
                raise SystemExit(f"{path}:{i}: request .{req} is not handled")
            continue
        text = inline(line) if line.startswith(".") else line
        if para is None:
            new("P", indent)
        para[3].append(text)
    flush()
    return title, blocks


def plain(s):
    s = FONT.sub("", s)
    for k, v in ESCAPES.items():
        s = s.replace(k, v)
    return s


def text_book(title, blocks):
    out = []
    name = title[0] if title else "QORA"
    heads = [(b[0], b[2]) for b in blocks if b[0] in ("SH", "SS")]
    out.append(f"{name}({title[1] if len(title) > 1 else 1})".ljust(WIDTH - 20) +
               (title[4] if len(title) > 4 else "").rjust(20))
    out.append("")
    out.append("CONTENTS")
    for kind, h in heads:
        out.append((" " * (BODY if kind == "SH" else BODY + 4)) + plain(h))
    out.append("")
    for kind, ind, tag, lines in blocks:
        if kind == "SH":
            out.append("")
            out.append(plain(tag))
            continue
        if kind == "SS":
            out.append("")
            out.append("   " + plain(tag))
            continue
        if kind == "N":
            out.extend((" " * ind + plain(l)).rstrip().replace("\u00a0", " ") for l in lines)
            out.append("")
            continue
        body = " ".join(lines)
        pieces = [p.strip() for p in body.split("\n")]
        first_prefix = " " * ind
        rest_prefix = " " * ind
        if kind == "T":
            t = plain(tag or "")
            if len(t) < STEP - 1:
                first_prefix = " " * ind + t.ljust(STEP)
            else:
                out.append((" " * ind + t).replace("\u00a0", " "))
                first_prefix = " " * (ind + STEP)
            rest_prefix = " " * (ind + STEP)
        for n, piece in enumerate(pieces):
            words = plain(piece)
            wrapped = textwrap.wrap(words, WIDTH, initial_indent=first_prefix if n == 0 else rest_prefix,
                                    subsequent_indent=rest_prefix, break_long_words=False,
                                    break_on_hyphens=False) or [first_prefix.rstrip()]
            out.extend(w.replace("\u00a0", " ") for w in wrapped)
        out.append("")
    text = "\n".join(out)
    text = re.sub(r"\n{3,}", "\n\n", text).strip("\n") + "\n"
    return text


def anchor(heading):
    name = plain(heading).split(",")[0].split("  ")[0].lower()
    return re.sub(r"[^a-z0-9_]+", "-", name).strip("-") or {"?": "query"}.get(name, "section")


def html_text(s):
    out, font = "", None
    pos = 0
    for m in FONT.finditer(s):
        out += html.escape(plain(s[pos:m.start()]), quote=False)
        if font:
            out += f"</{font}>"
            font = None
        f = m.group(0)[2]
        if f in "BI":
            font = "b" if f == "B" else "i"
            out += f"<{font}>"
        pos = m.end()
    out += html.escape(plain(s[pos:]), quote=False)
    if font:
        out += f"</{font}>"
    return out.replace("\u00a0", "&nbsp;")


def html_book(title, blocks):
    name = title[0] if title else "QORA"
    out = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
           f"<title>{html.escape(name)}: command reference</title>",
           "<style>body{font-family:sans-serif;max-width:60em;margin:auto;padding:1em}"
           "pre{background:#f4f4f4;padding:.5em}dt{font-weight:bold;margin-top:.4em}</style>",
           "</head><body>", f"<h1>{html.escape(name)}({html.escape(title[1] if len(title) > 1 else '1')})</h1>",
           "<nav><ul>"]
    open_sub = False
    for kind, _, tag, _ in blocks:
        if kind == "SH":
            if open_sub:
                out.append("</ul></li>")
            out.append(f'<li><a href="#{anchor(tag)}">{html_text(tag)}</a><ul>')
            open_sub = True
        elif kind == "SS":
            out.append(f'<li><a href="#{anchor(tag)}">{html_text(tag)}</a></li>')
    if open_sub:
        out.append("</ul></li>")
    out.append("</ul></nav>")
    in_dl = False
    for kind, ind, tag, lines in blocks:
        if kind != "T" and in_dl:
            out.append("</dl>")
            in_dl = False
        if kind == "SH":
            out.append(f'<h2 id="{anchor(tag)}">{html_text(tag)}</h2>')
        elif kind == "SS":
            out.append(f'<h3 id="{anchor(tag)}">{html_text(tag)}</h3>')
        elif kind == "N":
            out.append("<pre>" + "\n".join(html_text(l) for l in lines) + "</pre>")
        elif kind == "T":
            if not in_dl:
                out.append("<dl>")
                in_dl = True
            out.append(f"<dt>{html_text(tag or '')}</dt><dd>{html_text(' '.join(lines)).replace(chr(10), '<br>')}</dd>")
        else:
            body = html_text(" ".join(lines)).replace("\n", "<br>")
            if body.strip():
                out.append(f"<p>{body}</p>")
    if in_dl:
        out.append("</dl>")
    out.append("</body></html>")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("--text")
    ap.add_argument("--html")
    a = ap.parse_args()
    title, blocks = parse(a.source)
    if a.text:
        with open(a.text, "w", encoding="utf-8") as f:
            f.write(text_book(title, blocks))
    if a.html:
        with open(a.html, "w", encoding="utf-8") as f:
            f.write(html_book(title, blocks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
