#!/usr/bin/env python3
"""Start-up and exit files (QORA.INI, QSTART, QEXIT) that appear in a
directory where earlier shells found none are found by the next shell, also
when the directory's modification time has been put back (as tar does), and
a QEXIT that the shell's own command makes is run at its exit."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def shell_form(path):
    return "C:" + path.replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    ap.add_argument("--keeper")
    qora = os.path.abspath(ap.parse_args().qora)
    failures = []
    with tempfile.TemporaryDirectory(prefix="qora-startup-") as base:
        run = os.path.join(base, "run")
        os.mkdir(run, 0o700)
        user = os.path.join(base, "cfg", "qora")
        prog = os.path.join(base, "prog")
        qstart = os.path.join(base, "qs")
        for d in (user, prog, qstart):
            os.makedirs(d)
        env = {"PATH": "/usr/bin:/bin", "HOME": base, "XDG_CONFIG_HOME": os.path.join(base, "cfg"),
               "QORARUNTIME": run, "QORASESSION": "test", "LANG": "C", "LC_ALL": "C", "TERM": "dumb"}

        # A copy of the program in a directory of the test's, for its QORA.INI.
        prog_qora = os.path.join(prog, "qora")
        try:
            os.link(qora, prog_qora)
        except OSError:
            shutil.copy2(qora, prog_qora)

        def shell(args, program=qora):
            p = subprocess.run([program] + args, cwd=base, env=env, capture_output=True, timeout=30,
                               stdin=subprocess.DEVNULL)
            return p.stdout.decode(errors="replace").replace("\r\n", "\n")

        def settle(d):
            # Both of the directory's times well in the past, so what a shell
            # finds there may be kept for the next.
            old = time.time_ns() - 10 * 10**9
            os.utime(d, ns=(old, old))
            time.sleep(0.3)
            return old

        # directory, file made there, its text, whether the directory's time
        # is put back afterwards, the program, its arguments, output before,
        # after
        cases = [
            (prog, "Qora.Ini", "CommandSep=~\r\n", True, prog_qora, ["/c", "echo a~echo b"], "a~echo b\n", "a\nb\n"),
            (qstart, "QExit.btm", "@echo end\r\n", True, qora, ["//QStartPath=" + shell_form(qstart), "/c", "echo mid"],
             "mid\n", "mid\nend\n"),
            (user, "qstart.Btm", "@echo start\r\n", False, qora, ["/c", "echo mid"], "mid\n", "start\nmid\n"),
        ]
        for d, name, text, put_back, program, args, before, after in cases:
            old = settle(d)
            for attempt in range(2):
                out = shell(args, program)
                if out != before:
                    failures.append(f"{name} not there yet, run {attempt + 1}: {out!r}")
            with open(os.path.join(d, name), "w", newline="") as f:
                f.write(text)
            if put_back:
                os.utime(d, ns=(old, old))
            out = shell(args, program)
            if out != after:
                failures.append(f"{name} made since: {out!r}, expected {after!r}")

        # The user's directory holds QSTART now, and no QEXIT: the command
        # makes one, which the same shell runs at its exit.
        settle(user)
        shell(["/c", "echo mid"])
        qexit = shell_form(os.path.join(user, "QEXIT.BTM"))
        out = shell(["/c", f"echo @echo bye> {qexit}"])
        if out != "start\nbye\n":
            failures.append(f"QEXIT made by the command: {out!r}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
