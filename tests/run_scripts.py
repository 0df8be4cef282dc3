#!/usr/bin/env python3
"""Runs script-test case files against the built shell.

A case file holds any number of cases:

    === title of the case
    cmd: /c echo hi            arguments for qora (split like a POSIX shell)
    env: NAME=value            extra environment (repeatable)
    stdin:                     block: what standard input receives
    | line one
    file sub/name.txt:         block: a file created in the work directory
    | contents
    stdout:                    block: expected standard output (default: empty)
    | hi
    stderr:                    block: expected standard error (default: empty)
    rc: 0                      expected exit code (default 0)
    after sub/name.txt:        block: expected contents of a file afterwards
    setup: touch -d 2001-02-03 a.txt   a /bin/sh command run in the work
                               directory before the shell (repeatable)
    mask: [0-9,]+ bytes free   a regular expression: each match in standard
                               output and error becomes "..." (repeatable)

A block is the following lines that start with "|" ("| text", or "|" alone for
an empty line); each line gets a line feed, except a last line that ends in
"\c" (the two characters are dropped too). "stdout: *" (or stderr) means any.
In blocks and in cmd, $TMP is the shell-form name of the work directory and
$HTMP its host form, $UTMP the shell form in upper case. Lines starting with '#' outside blocks are comments.
Each case runs in a fresh temporary directory with its own QORARUNTIME,
XDG_CONFIG_HOME and HOME.
"""
import argparse
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile


def parse(path):
    cases = []
    cur = None
    block = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    for lineno, raw in enumerate(lines, 1):
        if raw.startswith("|"):
            if block is None:
                raise SystemExit(f"{path}:{lineno}: block line outside a block")
            text = raw[2:] if raw.startswith("| ") else raw[1:]
            block.append(text)
            continue
        block = None
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("=== "):
            cur = {"title": line[4:], "cmd": [], "env": {}, "stdin": None, "files": {},
                   "stdout": [], "stderr": [], "rc": 0, "after": {}, "line": lineno,
                   "any": set(), "setup": [], "mask": []}
            cases.append(cur)
            continue
        if cur is None:
            raise SystemExit(f"{path}:{lineno}: text before the first case")
        key, _, value = line.partition(":")
        value = value.strip()
        if key == "cmd":
            cur["cmd"] = value
        elif key == "env":
            name, _, val = value.partition("=")
            cur["env"][name] = val
        elif key in ("setup", "mask"):
            cur[key].append(value)
        elif key == "rc":
            cur["rc"] = int(value)
        elif key in ("stdout", "stderr", "stdin"):
            if value == "*":
                cur["any"].add(key)
            else:
                block = cur[key] = []
        elif key.startswith("file "):
            block = cur["files"][key[5:].strip()] = []
        elif key.startswith("after "):
            block = cur["after"][key[6:].strip()] = []
        else:
            raise SystemExit(f"{path}:{lineno}: unknown key {key!r}")
    return cases


def sanitizer_options():
    """The sanitizer settings of a sanitizer build's test run, for every shell started."""
    return {k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")}


def shell_form(host):
    return "C:" + host.replace("/", "\\")


def subst(text, tmp):
    return (text.replace("$HTMP", tmp).replace("$UTMP", shell_form(tmp).upper())
            .replace("$TMP", shell_form(tmp)))


def joined(block, tmp):
    text = "".join(subst(l, tmp) + "\n" for l in block)
    if text.endswith("\\c\n"):  # a last line ending in \c has no line feed
        text = text[:-3]
    return text


def run_case(qora, case):
    with tempfile.TemporaryDirectory(prefix="qora-test-") as base:
        base = os.path.realpath(base)
        work = os.path.join(base, "work")
        for d in ("work", "run", "config", "home"):
            os.mkdir(os.path.join(base, d), 0o700)
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(base, "home"),
            "QORARUNTIME": os.path.join(base, "run"),
            "XDG_CONFIG_HOME": os.path.join(base, "config"),
            "QORASESSION": "test",
            "QORACLOCK": os.path.join(base, "clock"),
            "LANG": "C",
            "LC_ALL": "C",
            "TERM": "dumb",
        }
        env.update(sanitizer_options())
        for k, v in case["env"].items():
            env[k] = subst(v, work)
        for name, block in case["files"].items():
            p = os.path.join(work, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(joined(block, work))
        try:
            words = shlex.split(subst(case["cmd"], work), posix=True)
        except ValueError:  # an unbalanced quote meant for the shell itself
            words = subst(case["cmd"], work).split()
        args = [qora] + words
        for command in case["setup"]:
            r = subprocess.run(["/bin/sh", "-c", subst(command, work)], cwd=work, env=env,
                               capture_output=True, timeout=120)
            if r.returncode:
                return [f"setup failed: {command}: {r.stderr.decode(errors='replace')}"]
        stdin = joined(case["stdin"], work).encode("utf-8", "surrogateescape") if case["stdin"] is not None else b""
        try:
            p = subprocess.run(args, input=stdin, cwd=work, env=env, capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            return ["timed out"]
        problems = []
        for stream, got in (("stdout", p.stdout), ("stderr", p.stderr)):
            if stream in case["any"]:
                continue
            want = joined(case[stream], work)
            got = got.decode("utf-8", "surrogateescape")
            for pattern in case["mask"]:
                got = re.sub(pattern, "...", got, flags=re.M)
            if got != want:
                diff = difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                            "expected " + stream, "actual " + stream)
                problems.append("".join(diff) or f"{stream}: {got!r} != {want!r}")
        if p.returncode != case["rc"]:
            problems.append(f"exit code {p.returncode}, expected {case['rc']}")
        for name, block in case["after"].items():
            path = os.path.join(work, name)
            want = joined(block, work)
            try:
                with open(path, encoding="utf-8", errors="surrogateescape") as f:
                    got = f.read()
            except OSError as e:
                problems.append(f"{name}: {e}")
                continue
            if got != want:
                problems.append(f"{name}: {got!r} != {want!r}")
        return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    ap.add_argument("files", nargs="+")
    ap.add_argument("-k", help="run only cases whose title contains this")
    a = ap.parse_args()
    failed = 0
    total = 0
    for path in a.files:
        for case in parse(path):
            if a.k and a.k not in case["title"]:
                continue
            total += 1
            problems = run_case(os.path.abspath(a.qora), case)
            if problems:
                failed += 1
                print(f"FAIL {os.path.basename(path)}:{case['line']}: {case['title']}")
                for pr in problems:
                    print("    " + pr.replace("\n", "\n    "))
    print(f"{total - failed}/{total} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
