#!/usr/bin/env python3
"""The shell as Linux programs meet it: .btm files with a "#!" line run by
the kernel (by path, through env, with /c on the line, without an extension,
in a directory with a blank), the exit code theirs; recipes of make run
through it; a login shell (argv[0] "-qora") reading its commands; the shell
knowing its own program file however it was started."""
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

        # COMSPEC names the program file itself: started by path, by a
        # relative path, through a link to it, as a copy, or by a script's
        # "#!" line (where the kernel's name for the start is the script's).
        link_dir = os.path.join(base, "links")
        os.mkdir(link_dir)
        os.symlink(qora, os.path.join(link_dir, "q"))
        os.symlink(os.path.dirname(qora), os.path.join(link_dir, "d"))
        copy = os.path.join(link_dir, "qcopy")
        shutil.copy2(qora, copy)
        with open(os.path.join(work, "spec.btm"), "w") as f:
            f.write(f"#!{os.path.join(link_dir, 'q')}\n@echo %comspec%\n")
        os.chmod(os.path.join(work, "spec.btm"), 0o755)
        starts = [  # (argv, cwd, the file COMSPEC must name, its path when that is exact)
            ([qora], work, qora, qora),
            (["./" + os.path.basename(qora)], os.path.dirname(qora), qora, qora),
            ([os.path.join(link_dir, "q")], work, qora, qora),
            ([os.path.join(link_dir, "d", os.path.basename(qora))], work, qora, None),
            ([copy], work, copy, copy),
            ([os.path.join(work, "spec.btm")], work, qora, qora),
        ]
        for argv, cwd, target, exact in starts:
            if argv[0].endswith(".btm"):
                args = argv
            else:
                args = argv + ["/c", "echo %comspec%"]
            p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                               timeout=30)
            shown = p.stdout.decode().strip()
            host = "/" + shown[3:].replace("\\", "/") if shown[1:3] == ":\\" else shown
            ok = os.path.exists(host) and os.path.samefile(host, target) and not os.path.islink(host)
            check(ok and (exact is None or host == exact) and p.returncode == 0,
                  f"COMSPEC of {argv[0]}: {p.stdout!r} {p.stderr!r} rc {p.returncode}")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
