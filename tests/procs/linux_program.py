#!/usr/bin/env python3
"""The shell as Linux programs meet it: .btm files with a "#!" line run by
the kernel (by path, through env, with /c on the line, without an extension,
in a directory with a blank), the exit code theirs; recipes of make run
through it; a login shell (argv[0] "-qora") reading its commands."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL " + what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    ap.add_argument("--keeper")
    qora = os.path.abspath(ap.parse_args().qora)
    with tempfile.TemporaryDirectory(prefix="qora-linux-") as base:
        base = os.path.realpath(base)
        work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        for d in (work, run):
            os.mkdir(d, 0o700)
        env = {"PATH": os.path.dirname(qora) + ":/usr/bin:/bin", "HOME": base,
               "XDG_CONFIG_HOME": base, "QORARUNTIME": run, "QORASESSION": "test", "LANG": "C"}

        body = "@echo off\necho one=%1 two=%2\nquit 7\n"
        scripts = [  # (file, "#!" line)
            ("s.btm", f"#!{qora}"),
            ("e.btm", "#!/usr/bin/env qora"),
            ("c.btm", f"#!{qora} /c"),
            ("plain", f"#!{qora}"),
            ("a dir/s.btm", f"#!{qora}"),
        ]
        os.mkdir(os.path.join(work, "a dir"))
        for name, line in scripts:
            path = os.path.join(work, name)
            with open(path, "w") as f:
                f.write(line + "\n" + body)
            os.chmod(path, 0o755)
        for name, line in scripts:
            for how in ("./" + name, os.path.join(work, name), "../work/" + name):
                p = subprocess.run([how, "a", "b"], cwd=work, env=env, capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=30)
                check((p.stdout, p.stderr, p.returncode) == (b"one=a two=b\n", b"", 7),
                      f"{how} ({line}): {p.stdout!r} {p.stderr!r} rc {p.returncode}")

        # make runs each recipe line as "$(SHELL) -c line" and stops at a failure.
        if shutil.which("make"):
            with open(os.path.join(work, "Makefile"), "w") as f:
                f.write("all:\n\t@echo pid %_pid & echo %@eval[6*7]\n\t@exit 3\n\t@echo not this\n")
            p = subprocess.run(["make", "SHELL=" + qora], cwd=work, env=env, capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=60)
            check(re.fullmatch(rb"pid \d+\n42\n", p.stdout) and b"Error 3" in p.stderr and p.returncode == 2,
                  f"make: {p.stdout!r} {p.stderr!r} rc {p.returncode}")
        else:
            check(False, "make is not installed (./dev installs it)")

        # A login shell: argv[0] begins with "-".
        p = subprocess.run(["-qora"], executable=qora, cwd=work, env=env, capture_output=True,
                           input=b"echo login %_pid\nexit 4\n", timeout=30)
        check(re.search(rb"\]login \d+\n", p.stdout) and p.stderr == b"" and p.returncode == 4,
              f"login shell: {p.stdout!r} {p.stderr!r} rc {p.returncode}")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
