#!/usr/bin/env python3
"""A large directory that many short-lived shells change one file at a time
(each creates or deletes a name, so each takes up the listing the one before
saved and saves it again with its own change): a fresh shell afterwards sees
exactly the directory's names, in any case."""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    ap.add_argument("--keeper")
    qora = os.path.abspath(ap.parse_args().qora)
    failures = []
    with tempfile.TemporaryDirectory(prefix="qora-listings-") as base:
        run = os.path.join(base, "run")
        os.mkdir(run, 0o700)
        big = os.path.join(base, "big")
        os.mkdir(big)
        env = {"PATH": "/usr/bin:/bin", "HOME": base, "XDG_CONFIG_HOME": os.path.join(base, "cfg"),
               "QORARUNTIME": run, "QORASESSION": "test", "LANG": "C", "LC_ALL": "C", "TERM": "dumb"}

        def shell(command):
            p = subprocess.run([qora, "/c", command], cwd=big, env=env, capture_output=True, timeout=30,
                               stdin=subprocess.DEVNULL)
            return p.stdout.decode(errors="replace").replace("\r\n", "\n"), p.returncode

        for i in range(1100):
            open(os.path.join(big, f"f{i:04d}.txt"), "w").close()
        old = time.time_ns() - 10 * 10**9
        os.utime(big, ns=(old, old))
        time.sleep(0.3)
        shell("echo x > first.txt")
        if not any(n.startswith("dircache.") for n in os.listdir(run)):
            failures.append("no listing of the large directory was saved")

        # Changes enough to fold the saved changes into new listings several
        # times: additions, deletions of saved names and of added ones.
        made, gone = [], []
        for i in range(90):
            if i % 3 == 2:
                name = f"f{i * 7:04d}.txt" if i % 2 else made.pop(0)
                _, rc = shell(f"del /q {name.upper()}")
                gone.append(name)
            else:
                name = f"New{i}.TXT"
                _, rc = shell(f"echo x > {name}")
                made.append(name)
            if rc != 0:
                failures.append(f"change {i} ({name}): exit code {rc}")

        out, _ = shell("dir /b /a-d")
        listed = sorted(out.split())
        actual = sorted(os.listdir(big))
        if listed != actual:
            failures.append(f"dir /b lists {len(listed)} names, the directory holds {len(actual)}: "
                            f"missing {sorted(set(actual) - set(listed))[:5]}, "
                            f"extra {sorted(set(listed) - set(actual))[:5]}")
        # Every name looked up in another case: the made ones are there, the
        # deleted ones are not.
        with open(os.path.join(base, "look.btm"), "w") as f:
            f.write("@echo off\r\n")
            for name in made + gone:
                f.write(f"if exist {name.swapcase()} (echo + {name}) else (echo - {name})\r\n")
        out, _ = shell("C:" + os.path.join(base, "look.btm").replace("/", "\\"))
        lines = out.split("\n")
        for n, name in enumerate(made + gone):
            want_there = name in made
            line = lines[n] if n < len(lines) else ""
            if line != ("+ " if want_there else "- ") + name:
                failures.append(f"{name}: {line!r}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
