#!/usr/bin/env python3
"""The command reference (docs/qora.1) covers what the shell has: every
internal command, internal variable, variable function, QORA.INI directive
and message (the shell's own and the system's SYS numbers); its manual page
renders without warnings, and the viewer finds every command in the book."""
import argparse
import os
import re
import shutil
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    a = ap.parse_args()
    src = a.source
    read = lambda p: open(os.path.join(src, p), encoding="utf-8").read()
    page = read("docs/qora.1")
    tags = " ".join(re.findall(r"(?m)^\.B (.*)$", page)).upper()
    subsections = set(re.findall(r"(?m)^\.SS (.*)$", page))
    missing = []

    commands = re.findall(r'\{"([^"]+)", Cmd', read("core/commands.cpp"))
    missing += [f"command {c}" for c in commands if c not in subsections]
    variables = re.findall(r'"([a-z?]+)"', read("core/variables.cpp").split("kNames[] = {")[1].split("};")[0])
    missing += [f"variable _{v}" for v in variables if not re.search(rf"(?<![A-Z0-9_])_{re.escape(v.upper())}(?![A-Z0-9_])", tags)]
    functions = re.findall(r'\{"([a-z]+)", ', read("core/functions.cpp").split("kFunctions[] = {")[1].split("};")[0])
    missing += [f"function @{f}" for f in functions if f"@{f.upper()}" not in tags]
    directives = re.findall(r'^\s*[A-Za-z]+\("([A-Za-z]+)"', read("core/config.cpp"), re.M)
    missing += [f"directive {d}" for d in directives if d.upper() not in tags]
    own = re.findall(r'^    "([^"]+)",$', read("core/errors.cpp").split("kOwnMessages[] = {")[1].split("};")[0], re.M)
    missing += [f"message {m}" for m in own if m.upper() not in tags]
    system = re.findall(r'\{(\d+), "SYS', read("platform/errors.cpp"))
    missing += [f"message SYS{int(n):04d}" for n in system if f"SYS{int(n):04d}" not in tags]
    for m in missing:
        print("not in the reference: " + m)

    problems = []
    if shutil.which("man"):
        p = subprocess.run(["man", "--warnings", "-l", os.path.join(src, "docs/qora.1")], capture_output=True,
                           text=True, env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        if p.returncode != 0 or p.stderr.strip():
            problems.append(f"man: {p.stderr.strip()}")
    viewer = os.path.join(a.build, "qoraview")
    for c in commands:
        p = subprocess.run([viewer, "QORA+CMDREF", c], capture_output=True, text=True)
        if p.returncode != 0 or p.stdout.split("\n")[0] != "   " + c:
            problems.append(f"viewer at {c}: {p.stdout[:60]!r}")
    for p in problems:
        print(p)
    return 1 if missing or problems else 0


if __name__ == "__main__":
    sys.exit(main())
