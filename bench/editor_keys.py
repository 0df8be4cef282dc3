#!/usr/bin/env python3
"""The line editor through a pseudo-terminal against bash's readline.

Each shell runs on a pseudo-terminal of its own (qora inside its session
host, as at a real terminal) with a history of 1,000 lines and gets bursts of
keystrokes: typing, cursor moves, deletes and history recalls. After each
burst a marker command shows that every key was handled. The bytes the shell
wrote and the time it took are measured at two sizes ten times apart (50 and
500 keys); the difference between the two, divided by the 450 extra keys, is
the cost of one keystroke without the marker's. Rounds alternate between the
shells; the fastest round and the median byte count count. Prints bytes and microseconds per keystroke for
each kind of key and the ratios to bash; fails when a plain insert at the end
of the line costs qora 16 bytes or more.
"""
import os
import pty
import select
import signal
import statistics
import struct
import sys
import tempfile
import termios
import fcntl
import time

QORA = os.path.abspath(os.environ.get("QORA", os.path.join(os.path.dirname(__file__), "..", "build", "qora")))
ROUNDS = int(os.environ.get("ROUNDS", "5"))
SIZES = (50, 500)
HISTORY = 1000

# Keys by kind, as each shell reads them. qora: Ctrl+Home deletes to the
# start; bash: Ctrl+U. No key may beep (a beep drops the typed-ahead keys).
KEYS = {
    "type": {"qora": "a", "bash": "a"},
    "move": {"qora": "\x1b[D", "bash": "\x1b[D"},
    "delete": {"qora": "\x7f", "bash": "\x7f"},
    "recall": {"qora": "\x1b[A", "bash": "\x1b[A"},
}
CLEAR = {"qora": "\x1b[F\x1b[1;5H", "bash": "\x05\x15"}


class Shell:
    def __init__(self, kind, base):
        self.kind = kind
        env = dict(os.environ, HOME=base, LANG="C.UTF-8", TERM="xterm", PATH="/usr/bin:/bin")
        env.pop("TMUX", None)
        env.pop("QORASESSION", None)
        if kind == "qora":
            run = os.path.join(base, "run")
            cfg = os.path.join(base, "cfg")
            os.makedirs(run, 0o700, exist_ok=True)
            os.makedirs(os.path.join(cfg, "qora"), exist_ok=True)
            with open(os.path.join(cfg, "qora", "QORA.INI"), "w") as f:
                f.write("History=8192\nEditMode=Insert\n")
            hist = os.path.join(base, "hist.txt")
            with open(hist, "w") as f:
                f.write("".join(f"e{i:04d}\n" for i in range(HISTORY)))
            env.update(QORARUNTIME=run, XDG_CONFIG_HOME=cfg, PROMPT="$g")
            argv = [QORA, "/k", "history /r " + hist.replace("/", "\\")]
        else:
            hist = os.path.join(base, "bash_history")
            with open(hist, "w") as f:
                f.write("".join(f"e{i:04d}\n" for i in range(HISTORY)))
            env.update(HISTFILE=hist, HISTSIZE=str(HISTORY), PS1="> ", INPUTRC="/dev/null")
            argv = ["bash", "--norc", "--noprofile", "-i"]
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(base)
            os.execvpe(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        self.marks = 0
        self.sync()

    def read_until(self, token, timeout=30, quiet=0.0):
        """Reads until `token` came, then (with `quiet`) until nothing more
        comes for that many seconds; returns the bytes and when the token came."""
        data = b""
        seen = None
        end = time.time() + timeout
        while True:
            if seen is None and token in data:
                seen = time.perf_counter()
                if not quiet:
                    break
            if seen is not None:
                r, _, _ = select.select([self.fd], [], [], quiet)
                if not r:
                    break
                data += os.read(self.fd, 65536)
                continue
            left = end - time.time()
            if left <= 0:
                raise SystemExit(f"{self.kind}: no {token!r} in time; got {data[-300:]!r}")
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    data += os.read(self.fd, 65536)
                except OSError:
                    raise SystemExit(f"{self.kind} ended: {data[-300:]!r}")
                # The session host asks where the cursor is.
                if data.endswith(b"\x1b[6n"):
                    os.write(self.fd, b"\x1b[1;1R")
        return data, seen

    def sync(self):
        """Runs a marker command and returns the bytes written until it showed."""
        self.marks += 1
        token = f"MK{self.marks:05d}"
        # The output differs from the command line: "MKx00001".
        command = f"echo MK%@lower[X]{token[2:]}" if self.kind == "qora" else f"echo MK$(echo x){token[2:]}"
        os.write(self.fd, (command + "\r").encode())
        # The prompt after it counts too: wait until the shell is quiet.
        return self.read_until(f"MKx{token[2:]}".encode(), quiet=0.1)

    def burst(self, keys):
        start = time.perf_counter()
        os.write(self.fd, keys.encode())
        os.write(self.fd, CLEAR[self.kind].encode())
        out, seen = self.sync()
        return seen - start, len(out)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def keys_for(kind, shell, n):
    k = KEYS[kind][shell]
    if kind == "type":
        return k * n
    if kind == "move":
        return "x" * n + k * n          # n characters typed, then n moves back
    if kind == "delete":
        return "x" * n + k * n
    return k * n                         # recalls on an empty line


def main():
    base = tempfile.mkdtemp(prefix="qora-bench-keys-")
    shells = {}
    results = {}
    try:
        for name in ("qora", "bash"):
            d = os.path.join(base, name)
            os.makedirs(d)
            shells[name] = Shell(name, d)
        for kind in KEYS:
            for name, sh in shells.items():
                samples = {n: [] for n in SIZES}
                results[(kind, name)] = samples
            for _ in range(ROUNDS):
                for name, sh in shells.items():
                    for n in SIZES:
                        results[(kind, name)][n].append(sh.burst(keys_for(kind, name, n)))
        # The cost of the extra keys only: the marker, the clearing and (for
        # moves and deletes) the typed characters cancel out or are counted
        # as they are.
        print(f"keystrokes: {SIZES[0]} and {SIZES[1]}, history of {HISTORY} lines, best time and median bytes of {ROUNDS} rounds")
        print(f"{'kind':8} {'qora B/key':>10} {'bash B/key':>10} {'qora us/key':>11} {'bash us/key':>11} {'time ratio':>10}")
        worst = 0.0
        for kind in KEYS:
            row = {}
            for name in shells:
                s = results[(kind, name)]
                # The fastest round: the one least disturbed by the machine's other work.
                t = [min(x[0] for x in s[n]) for n in SIZES]
                b = [statistics.median(x[1] for x in s[n]) for n in SIZES]
                extra = SIZES[1] - SIZES[0]
                keys_each = 2 if kind in ("move", "delete") else 1
                row[name] = ((b[1] - b[0]) / extra / keys_each, (t[1] - t[0]) / extra / keys_each * 1e6)
            ratio = row["qora"][1] / row["bash"][1] if row["bash"][1] > 0 else float("inf")
            print(f"{kind:8} {row['qora'][0]:10.1f} {row['bash'][0]:10.1f} {row['qora'][1]:11.1f} "
                  f"{row['bash'][1]:11.1f} {ratio:10.2f}")
            if kind == "type":
                worst = row["qora"][0]
        if worst >= 16:
            print(f"FAIL: a plain insert at the end writes {worst:.1f} bytes (16 or more)")
            return 1
        return 0
    finally:
        for sh in shells.values():
            sh.close()
        import shutil
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
