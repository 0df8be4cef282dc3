#!/usr/bin/env python3
"""LIST on a large log file against `less`, through a pseudo-terminal (80 x 25)
with the shell in its session host. For a 200 MB and a 2 GB file (generated
in a temporary directory, removed afterwards): the time from Enter to the
first screen against `less file`, the time from Enter to the last screenful
(End pressed as soon as the first screen is there) against `less +G file`,
and the shell's peak resident memory against the idle shell's, with less's
beside it. Rounds alternate between the two programs; the best of each is
kept. Fails when LIST needs more than 8 MB above the idle shell."""
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

ROUNDS = 5
SIZES = [200 * 1024 * 1024, 2048 * 1024 * 1024]
TIMEOUT = 120


def make_log(path, size):
    line = "2026-12-22 10:00:00.000 INFO worker-07 request served in 12 ms, status 200, bytes 5120\n"
    chunk = "".join("#%05d " % i + line for i in range(10000)).encode()
    with open(path, "wb") as f:
        f.write(b"FIRST LINE OF THE LOG\n")
        written = 0
        while written + len(chunk) < size:
            f.write(chunk)
            written += len(chunk)
        f.write(b"END OF THE LOG\n")


class Term:
    """A program on a pseudo-terminal; its output is collected as it comes."""

    def __init__(self, argv, cwd, env):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                     start_new_session=True, pass_fds=())
        os.close(slave)
        self.fd = master
        self.out = b""

    def send(self, data):
        os.write(self.fd, data)

    def wait_for(self, pattern, start=0):
        """Reads until `pattern` shows after position `start`; the time it showed."""
        end = time.time() + TIMEOUT
        while pattern not in self.out[start:]:
            left = end - time.time()
            if left <= 0:
                raise TimeoutError(f"no {pattern!r}; last output {self.out[-300:]!r}")
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    raise TimeoutError(f"output ended before {pattern!r}")
                self.out += data
        return time.time()

    def close(self):
        try:
            self.proc.kill()
        except ProcessLookupError:
            pass
        self.proc.wait()
        os.close(self.fd)


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def run_qora(qora, work, env, name):
    t = Term([qora], work, env)
    try:
        t.wait_for(b"]")  # the prompt
        shells = []
        for _ in range(100):
            shells = children(t.proc.pid)
            if shells:
                break
            time.sleep(0.05)
        shell = shells[0]
        idle = peak_kb(shell)
        mark = len(t.out)
        start = time.time()
        t.send(f"list {name}\r".encode())
        first = t.wait_for(b"FIRST LINE OF THE LOG", mark) - start
        mark = len(t.out)
        t.send(b"\x1b[F")
        end = t.wait_for(b"END OF THE LOG", mark) - start
        peak = peak_kb(shell)
        t.send(b"\x1b")
        time.sleep(0.2)
        t.send(b"exit\r")
        return first, end, peak - idle
    finally:
        t.close()


def run_less(work, env, name, to_end):
    start = time.time()
    t = Term(["less"] + (["+G"] if to_end else []) + [name], work, env)
    try:
        shown = t.wait_for(b"END OF THE LOG" if to_end else b"FIRST LINE OF THE LOG") - start
        return shown, peak_kb(t.proc.pid)
    finally:
        t.close()


def main():
    qora = os.path.realpath(os.environ.get("QORA", "build/qora"))
    if not shutil.which("less"):
        print("less not installed: skipped")
        return 0
    work = tempfile.mkdtemp(prefix="qora-bench-list-")
    try:
        need = sum(SIZES) + 256 * 1024 * 1024
        if shutil.disk_usage(work).free < need:
            print(f"not enough free space in {work} for {need // 2**20} MB: skipped")
            return 0
        run = os.path.join(work, "run")
        os.mkdir(run, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("QORASESSION", "TMUX", "LESS")}
        env.update(QORARUNTIME=run, HOME=work, XDG_CONFIG_HOME=work, TERM="xterm", LANG="C.UTF-8",
                   PATH="/usr/bin:/bin", LESSHISTFILE="-")
        status = 0
        for size in SIZES:
            name = f"log{size // 2**20}.txt"
            make_log(os.path.join(work, name), size)
            q_first = q_end = l_first = l_end = float("inf")
            q_extra = l_peak = 0
            for _ in range(ROUNDS):
                f, e, extra = run_qora(qora, work, env, name)
                q_first, q_end, q_extra = min(q_first, f), min(q_end, e), max(q_extra, extra)
                f, _ = run_less(work, env, name, False)
                e, peak = run_less(work, env, name, True)
                l_first, l_end, l_peak = min(l_first, f), min(l_end, e), max(l_peak, peak)
            print(f"{size // 2**20} MB: first screen qora {q_first * 1000:.1f} ms, less {l_first * 1000:.1f} ms, "
                  f"ratio {q_first / l_first:.2f}; End qora {q_end * 1000:.1f} ms, less +G {l_end * 1000:.1f} ms, "
                  f"ratio {q_end / l_end:.2f}; memory: LIST {q_extra / 1024:.1f} MB above the idle shell, "
                  f"less {l_peak / 1024:.1f} MB")
            if q_extra > 8 * 1024:
                print("LIST holds more than 8 MB above the idle shell")
                status = 1
            os.remove(os.path.join(work, name))
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
