#!/usr/bin/env python3
"""Session numbers: a session host never takes the number of a session
without a host that is running, and a shell without a host never takes a
live host's; the shells of one session without a host share its number, and
a session that ended leaves nothing in the runtime directory. Skipped when
tmux is missing."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402


def wait_text(path, timeout=15):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text:
                return text
        except OSError:
            pass
        time.sleep(0.1)
    return ""


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    failures = []
    with work_dirs("qora-numbers-") as (base, work, run):
        env = dict(os.environ, QORARUNTIME=run, HOME=base, XDG_CONFIG_HOME=base, LC_ALL="C")
        for name in ("QORASESSION", "QORASHELLSESSION", "TMUX"):
            env.pop(name, None)

        def hostless(command):
            p = subprocess.run([qora, "/c", command], cwd=work, env=env, capture_output=True, timeout=30,
                               stdin=subprocess.DEVNULL)
            return p.stdout.decode().split()

        # A shell without a host that keeps running holds its number.
        first = subprocess.Popen([qora], cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        first.stdin.write(b"echo %qorashellsession > first.txt\n")
        first.stdin.flush()
        held = wait_text(os.path.join(work, "first.txt"))
        # A host started now takes another.
        t = Server(base, run, f"cd {work} && env -u QORASESSION {qora}; sleep 60")
        try:
            t("send-keys", "-l", "echo %qorasession > host.txt")
            t("send-keys", "Enter")
            host = wait_text(os.path.join(work, "host.txt"))
            # One more without a host takes neither; a child shell of it joins
            # its session.
            numbers = [w for w in hostless("echo %qorashellsession & %comspec% /c echo %%qorashellsession") if w.isdigit()]
            if not held or not host or held == host:
                failures.append(f"host took {host!r} while a session without a host held {held!r}")
            if len(numbers) != 2 or numbers[0] != numbers[1] or numbers[0] in (held, host):
                failures.append(f"another shell took {numbers!r} (held: {held!r}, host: {host!r})")
        finally:
            t.kill()
        first.stdin.close()
        first.wait(timeout=30)
        left = sorted(n for n in os.listdir(run)
                      if n not in ("objects.lock", "sessions.lock") and not n.startswith("dircache."))
        if left:
            failures.append(f"left in the runtime directory: {left}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
