#!/usr/bin/env python3
"""Installation from a build: `cmake --install --prefix` into a temporary
directory gives a tree whose program finds its data files there, and
`cpack -G DEB` (into a temporary directory) a package holding the programs,
data and documents in their places, with maintainer scripts that add qora
to /etc/shells and take it out again (run here against stand-in commands).
Nothing is installed into the machine's own directories."""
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


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300, **kw)


def shell_env(base):
    run_dir = os.path.join(base, "run")
    os.makedirs(run_dir, 0o700, exist_ok=True)
    return {"PATH": "/usr/bin:/bin", "HOME": base, "XDG_CONFIG_HOME": base, "QORARUNTIME": run_dir,
            "QORASESSION": "test", "LANG": "C"}


def check_install(build, base):
    prefix = os.path.join(base, "prefix")
    p = run(["cmake", "--install", build, "--prefix", prefix])
    check(p.returncode == 0, f"cmake --install: {p.stdout}{p.stderr}")
    files = ["bin/qora", "bin/qorakeep", "bin/qoraview", "share/qora/QORAH.MSG", "share/doc/qora/README.md",
             "share/qora/qora-reference.txt", "share/man/man1/qora.1", "share/doc/qora/qora-reference.html"]
    for f in files:
        check(os.path.isfile(os.path.join(prefix, f)), f"installed {f}")
    for f in ("bin/qora", "bin/qorakeep", "bin/qoraview"):
        check(os.access(os.path.join(prefix, f), os.X_OK), f"{f} is executable")
    if shutil.which("man"):
        p = run(["man", "-M", os.path.join(prefix, "share", "man"), "qora"], env=dict(os.environ, MANPAGER="cat",
                                                                                    PAGER="cat", MANWIDTH="80"))
        check(p.returncode == 0 and "START-UP OPTIONS" in p.stdout, f"man qora: {p.stdout[:200]}{p.stderr}")
    # The installed viewer finds the installed book.
    p = run([os.path.join(prefix, "bin", "qoraview"), "QORA+CMDREF", "dir"], cwd=base, env=shell_env(base))
    check(p.returncode == 0 and p.stdout.startswith("   DIR"), f"installed qoraview: {p.stdout[:200]!r}")

    # The installed program reads the help file of its own tree.
    qora = os.path.join(prefix, "bin", "qora")
    env = shell_env(base)
    built = run([os.path.join(build, "qora"), "/c", "dir", "/?"], cwd=base, env=env)
    p = run([qora, "/c", "dir", "/?"], cwd=base, env=env)
    check(p.stdout.startswith("DIR [") and p.stdout == built.stdout, f"installed DIR /?: {p.stdout!r}")
    os.remove(os.path.join(prefix, "share/qora/QORAH.MSG"))
    p = run([qora, "/c", "dir", "/?"], cwd=base, env=env)
    check(p.stdout == "", f"DIR /? without the installed help file: {p.stdout!r}")


def check_package(build, base):
    out = os.path.join(base, "package")
    p = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])
    debs = [f for f in os.listdir(out) if re.fullmatch(r"qora_.*\.deb", f)] if os.path.isdir(out) else []
    check(p.returncode == 0 and len(debs) == 1, f"cpack: {debs} {p.stdout}{p.stderr}")
    if not debs:
        return
    deb = os.path.join(out, debs[0])

    listing = run(["dpkg-deb", "-c", deb]).stdout
    paths = {line.split()[-1] for line in listing.splitlines()}
    want = ["./usr/bin/qora", "./usr/bin/qorakeep", "./usr/bin/qoraview", "./usr/share/qora/QORAH.MSG",
            "./usr/share/doc/qora/README.md", "./usr/share/qora/qora-reference.txt",
            "./usr/share/man/man1/qora.1"]
    for w in want:
        check(w in paths, f"package holds {w}:\n{listing}")

    fields = {k: run(["dpkg-deb", "-f", deb, k]).stdout.strip() for k in ("Package", "Section", "Depends")}
    check(fields["Package"] == "qora" and fields["Section"] == "shells" and "libc6" in fields["Depends"],
          f"control fields {fields}")

    # The maintainer scripts, run against stand-ins for add-shell and
    # remove-shell (and only if they call them by name, never /etc/shells).
    control = os.path.join(base, "control")
    check(run(["dpkg-deb", "-e", deb, control]).returncode == 0, "dpkg-deb -e")
    stubs = os.path.join(base, "stubs")
    os.mkdir(stubs)
    log = os.path.join(base, "calls")
    for tool in ("add-shell", "remove-shell"):
        path = os.path.join(stubs, tool)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "{tool} $*" >> "{log}"\n')
        os.chmod(path, 0o755)
    for script, arg, expected in (("postinst", "configure", "add-shell /usr/bin/qora"),
                                  ("postinst", "abort-upgrade", ""),
                                  ("postrm", "remove", "remove-shell /usr/bin/qora"),
                                  ("postrm", "upgrade", ""),
                                  ("postrm", "purge", "")):
        path = os.path.join(control, script)
        text = open(path).read() if os.path.exists(path) else ""
        safe = "/etc/shells" not in text and not re.search(r"/\S*(add|remove)-shell", text)
        check(safe and os.access(path, os.X_OK), f"{script} calls add-shell and remove-shell by name:\n{text}")
        if not safe:
            continue
        if os.path.exists(log):
            os.remove(log)
        p = run(["/bin/sh", path, arg], env={"PATH": stubs})
        calls = open(log).read().strip() if os.path.exists(log) else ""
        check(p.returncode == 0 and calls == expected, f"{script} {arg}: {calls!r} rc {p.returncode} {p.stderr}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    build = os.path.abspath(ap.parse_args().build)
    with tempfile.TemporaryDirectory(prefix="qora-install-") as base:
        base = os.path.realpath(base)
        check_install(build, base)
        check_package(build, base)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
