#!/usr/bin/env python3
"""Every speed comparison of the shell against the program a user would pick
instead, in one run, printed as one table.

Each case runs qora and its peer alternately (ROUNDS times each), takes the
median of each, and prints the ratio qora/peer. File-command cases run at two
sizes ten times apart, so that a cost growing faster than the work shows in
the last column (time at 10x the size / time at 1x; linear is about 10).

    bench/harness.py              all cases
    bench/harness.py copy dir     only cases whose name contains a word
    QUICK=1 bench/harness.py      smaller sizes, fewer rounds
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUICK = os.environ.get("QUICK") == "1"
ROUNDS = int(os.environ.get("ROUNDS", "3" if QUICK else "5"))
QORA = os.path.abspath(os.environ.get("QORA", os.path.join(os.path.dirname(__file__), "..", "build", "qora")))
DASH = shutil.which("dash") or "/bin/sh"


def make_files(d, n, size=100, prefix="f"):
    os.makedirs(d, exist_ok=True)
    data = b"x" * size
    for i in range(n):
        with open(os.path.join(d, f"{prefix}{i}.txt"), "wb") as f:
            f.write(data)


def clear_dir(d):
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)


class Bench:
    def __init__(self, base):
        self.base = base
        # The runtime directory lives where it normally does: in memory
        # (XDG_RUNTIME_DIR is a tmpfs; /dev/shm otherwise).
        mem = os.environ.get("XDG_RUNTIME_DIR") or "/dev/shm"
        if not (os.path.isdir(mem) and os.access(mem, os.W_OK)):
            mem = base
        self.run_dir = tempfile.mkdtemp(prefix="qora-harness-run-", dir=mem)
        run = os.path.join(self.run_dir, "run")
        os.mkdir(run, 0o700)
        cfg = os.path.join(base, "cfg")
        os.mkdir(cfg)
        self.env = dict(os.environ, QORARUNTIME=run, QORASESSION="bench", LC_ALL="C.UTF-8",
                        XDG_CONFIG_HOME=cfg, HOME=base)
        self.env.pop("TMUX", None)
        self.rows = []

    def timed(self, args, cwd, stdin=None):
        with open(os.devnull, "wb") as null:
            start = time.perf_counter()
            subprocess.run(args, cwd=cwd, env=self.env, stdout=null, stderr=null,
                           stdin=stdin if stdin is not None else subprocess.DEVNULL, check=False)
            return time.perf_counter() - start

    def pair(self, q_args, p_args, cwd, reset=None, check=None, p_cwd=None, q_reset=None):
        """Median times of qora and the peer, alternating; `reset` runs untimed
        before every run (`q_reset` instead before qora's), `check` after every
        qora run; the peer runs in `p_cwd` when given."""
        q_reset = q_reset or reset
        p_cwd = p_cwd or cwd
        qs, ps = [], []
        # One untimed run each first: caches (the page cache, the shell's saved
        # directory listings) are warm for both, as they are for a user.
        for args, where, prepare in ((q_args, cwd, q_reset), (p_args, p_cwd, reset)):
            if prepare:
                prepare()
            self.timed(args, where)
        for _ in range(ROUNDS):
            if q_reset:
                q_reset()
            qs.append(self.timed(q_args, cwd))
            if check:
                check()
            if reset:
                reset()
            ps.append(self.timed(p_args, p_cwd))
        return statistics.median(qs), statistics.median(ps)

    def row(self, name, peer, q, p, growth=None):
        self.rows.append((name, peer, q, p, growth))
        g = f"{growth:6.1f}" if growth is not None else "      "
        print(f"{name:58s} {peer:14s} {q * 1000:9.1f} {p * 1000:9.1f} {q / p:7.2f} {g}", flush=True)

    def sized(self, name, peer, sizes, run):
        """`run(n)` gives (qora, peer) times at n; reports the larger size
        with the growth of qora's time from the smaller."""
        small = run(sizes[0])
        self.row(f"{name} ({sizes[0]:,})", peer, *small)
        large = run(sizes[1])
        self.row(f"{name} ({sizes[1]:,})", peer, *large, growth=large[0] / small[0])


def case_copy(b):
    def run(n):
        w = tempfile.mkdtemp(dir=b.base)
        make_files(os.path.join(w, "src"), n)
        dst = os.path.join(w, "dst")
        r = b.pair([QORA, "/c", "copy /q src\\* dst"], [DASH, "-c", "cp src/* dst/"], w,
                   reset=lambda: clear_dir(dst))
        shutil.rmtree(w)
        return r
    b.sized("COPY small files into a directory", "cp", (500, 5000) if QUICK else (5000, 50000), run)


def case_copy_into_big(b):
    # Each program in a directory of its own that only it changes: qora's
    # copies are removed by qora (its own change), cp's by rm.
    n = 10000 if QUICK else 100000
    wq, wp = tempfile.mkdtemp(dir=b.base), tempfile.mkdtemp(dir=b.base)
    for w in (wq, wp):
        make_files(os.path.join(w, "dst"), n, 0, "big")
        make_files(os.path.join(w, "src"), 100)

    def p_reset():
        for i in range(100):
            try:
                os.unlink(os.path.join(wp, "dst", f"f{i}.txt"))
            except FileNotFoundError:
                pass
    q_reset = lambda: b.timed([QORA, "/c", "del /q dst\\f*.txt"], wq)
    q, p = b.pair([QORA, "/c", "copy /q src\\* dst"], [DASH, "-c", "cp src/* dst/"], wq, reset=p_reset,
                  p_cwd=wp, q_reset=q_reset)
    b.row(f"COPY of 100 files into a directory of {n:,}", "cp", q, p)
    shutil.rmtree(wq)
    shutil.rmtree(wp)


def case_move(b):
    def run(n):
        w = tempfile.mkdtemp(dir=b.base)
        src, dst = os.path.join(w, "src"), os.path.join(w, "dst")
        make_files(src, n)
        os.mkdir(dst)

        def reset():
            for name in os.listdir(dst):
                os.rename(os.path.join(dst, name), os.path.join(src, name))
        r = b.pair([QORA, "/c", "move /q src\\* dst"], [DASH, "-c", "mv src/* dst/"], w, reset=reset)
        shutil.rmtree(w)
        return r
    b.sized("MOVE small files", "mv", (500, 5000) if QUICK else (5000, 50000), run)


def case_del(b):
    def run(n):
        w = tempfile.mkdtemp(dir=b.base)
        d = os.path.join(w, "d")
        r = b.pair([QORA, "/c", "del /q /y d\\*"], [DASH, "-c", "rm -f d/*"], w,
                   reset=lambda: (clear_dir(d), make_files(d, n)))
        shutil.rmtree(w)
        return r
    b.sized("DEL of files", "rm", (1000, 10000), run)


def case_big_dir_commands(b):
    n = 10000 if QUICK else 100000
    w = tempfile.mkdtemp(dir=b.base)
    big, big2 = os.path.join(w, "big"), os.path.join(w, "big2")
    make_files(big, n, 0)
    make_files(big2, n, 0)
    small = os.path.join(w, "small")
    make_files(small, 10, 0)
    # A new file each time, named by the process, each shell in a directory
    # of its own: the directory changes only by the command itself, as when a
    # user works in it.
    q, p = b.pair([QORA, "/c", "echo x > new%_pid.txt"], [DASH, "-c", "echo x > new$$.txt"], big, p_cwd=big2)
    b.row(f"echo x > (a new file) in a directory of {n:,}", "dash", q, p)
    # The same after a few thousand such shells: what each saves for the
    # next must not grow with them.
    many = 600 if QUICK else 3000
    subprocess.run([DASH, "-c", f'for i in $(seq {many}); do "$1" /c "echo x > m%_pid.txt"; done', "x", QORA],
                   cwd=big, env=b.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    q, p = b.pair([QORA, "/c", "echo x > new%_pid.txt"], [DASH, "-c", "echo x > new$$.txt"], big, p_cwd=big2)
    b.row(f"the same after {many:,} more", "dash", q, p)
    qs, ss = [], []
    b.timed([QORA, "/c", "echo hi"], big)
    time.sleep(0.2)
    for _ in range(ROUNDS):
        qs.append(b.timed([QORA, "/c", "echo hi"], big))
        ss.append(b.timed([QORA, "/c", "echo hi"], small))
    b.row(f"qora /c \"echo hi\" in a directory of {n:,}", "same, 10 files",
          statistics.median(qs), statistics.median(ss))
    shutil.rmtree(w)


def case_dir(b):
    def run(n, qargs, pargs):
        w = tempfile.mkdtemp(dir=b.base)
        make_files(w, n, 0)
        r = b.pair(qargs, pargs, w)
        shutil.rmtree(w)
        return r
    sizes = (10000, 100000) if QUICK else (100000, 1000000)
    b.sized("dir /b", "ls -1", sizes, lambda n: run(n, [QORA, "/c", "dir /b"], ["ls", "-1"]))
    b.sized("dir", "ls -l", sizes, lambda n: run(n, [QORA, "/c", "dir"], ["ls", "-l"]))


def case_dir_s(b):
    def run(n):
        w = tempfile.mkdtemp(dir=b.base)
        for d in range(n // 100):
            make_files(os.path.join(w, f"d{d}"), 100, 0)
        r = b.pair([QORA, "/c", "dir /s"], ["ls", "-lR"], w)
        shutil.rmtree(w)
        return r
    b.sized("dir /s (100 files a directory)", "ls -lR", (10000, 100000), run)


def case_type(b):
    w = tempfile.mkdtemp(dir=b.base)
    size = (10 if QUICK else 100) << 20
    line = b"the quick brown fox jumps over the lazy dog 0123456789\n"
    with open(os.path.join(w, "big.txt"), "wb") as f:
        f.write(line * (size // len(line)))
    q, p = b.pair([QORA, "/c", "type big.txt > nul"], [DASH, "-c", "cat big.txt > /dev/null"], w)
    b.row(f"TYPE of {size >> 20} MB to nul", "cat", q, p)
    shutil.rmtree(w)


def case_startup(b):
    n = 50
    w = tempfile.mkdtemp(dir=b.base)
    script = f"for i in $(seq {n}); do \"$1\" \"$2\" exit; done"
    q, p = b.pair([DASH, "-c", script, "x", QORA, "/c"], [DASH, "-c", script, "x", DASH, "-c"], w)
    b.row(f"start-up and exit ({n} times)", "dash -c exit", q, p)
    shutil.rmtree(w)


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text.replace("\n", "\r\n") if path.endswith(".btm") else text)


def script_pair(b, name, btm, sh, expect=None, files=None):
    w = tempfile.mkdtemp(dir=b.base)
    for fname, text in (files or {}).items():
        write(os.path.join(w, fname), text)
    write(os.path.join(w, "t.btm"), btm)
    write(os.path.join(w, "t.sh"), sh)
    if expect is not None:
        out = subprocess.run([QORA, "/c", "t.btm"], cwd=w, env=b.env, capture_output=True,
                             stdin=subprocess.DEVNULL).stdout.decode().strip()
        if out != expect:
            print(f"  {name}: unexpected output {out[:80]!r} (wanted {expect!r})")
    q, p = b.pair([QORA, "/c", "t.btm"], [DASH, "t.sh"], w)
    b.row(name, "dash", q, p)
    shutil.rmtree(w)


def case_scripts(b):
    n = 20000 if QUICK else 100000
    # dash's own true is a builtin: the peer runs the program by its path.
    script_pair(b, "200 external programs", "@echo off\n" + "true\n" * 200, "/bin/true\n" * 200)
    script_pair(b, f"{n:,}-round loop of SET with @EVAL, IF, GOTO",
                f"@echo off\nset i=0\n:loop\nset i=%@eval[%i + 1]\nif %i lt {n} goto loop\necho %i\n",
                f"i=0\nwhile [ $i -lt {n} ]; do i=$((i + 1)); done\necho $i\n", str(n))
    script_pair(b, f"FOR over {n:,} words",
                f"@echo off\nset c=0\nfor %a in (@words.txt) do set c=%a\necho %c\n",
                f"c=0\nwhile read a; do c=$a; done < words.txt\necho $c\n", f"w{n - 1}",
                files={"words.txt": "".join(f"w{i}\n" for i in range(n))})
    script_pair(b, f"{n:,} @EVAL",
                f"@echo off\nset i=0\nset x=0\n:loop\nset x=%@eval[%x + 7 * 3 %% 5]\nset i=%@eval[%i + 1]\nif %i lt {n // 2} goto loop\necho %x\n",
                f"i=0\nx=0\nwhile [ $i -lt {n // 2} ]; do x=$((x + 7 * 3 % 5)); i=$((i + 1)); done\necho $x\n",
                str(n // 2))
    script_pair(b, f"{n:,} echo ... >> file in a batch file",
                f"@echo off\nset i=0\n:loop\necho line %i >> out.txt\nset i=%@eval[%i + 1]\nif %i lt {n} goto loop\n",
                f"i=0\nwhile [ $i -lt {n} ]; do echo line $i >> out.txt; i=$((i + 1)); done\n")


def case_list_sizes(b):
    """The same loop with a long environment (or alias list) against a short one."""
    n = 20000
    loop = f"set i=0\n:loop\nset i=%@eval[%i + 1]\nif %i lt {n} goto loop\necho %i\n"

    def name36(i):
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"
        return "q" + digits[i // 36 // 36 % 36] + digits[i // 36 % 36] + digits[i % 36]

    def run(defs, kind):
        # Definitions come from a file (SET /R, ALIAS /R): 5,000 aliases only
        # fit the 32,767-byte alias list with short names.
        w = tempfile.mkdtemp(dir=b.base)
        if kind == "env":
            write(os.path.join(w, "defs.txt"), "".join(f"VAR{i}=value number {i}\n" for i in range(defs)))
            load = "set /r defs.txt\n"
        else:
            write(os.path.join(w, "defs.txt"), "".join(f"{name36(i)}=x\n" for i in range(defs)))
            load = "alias /r defs.txt\n"
        write(os.path.join(w, "t.btm"), "@echo off\n" + load + loop)
        write(os.path.join(w, "d.btm"), "@echo off\n" + load)
        t = b.timed([QORA, "/c", "t.btm"], w) - b.timed([QORA, "/c", "d.btm"], w)
        shutil.rmtree(w)
        return t

    for kind, big in (("env", 2000), ("alias", 5000)):
        qs, ss = [], []
        for _ in range(ROUNDS):
            qs.append(run(big, kind))
            ss.append(run(10, kind))
        label = "variables" if kind == "env" else "aliases"
        b.row(f"{n:,}-round loop with {big:,} {label} defined", f"10 {label}",
              statistics.median(qs), statistics.median(ss))


def case_big_copy(b):
    w = tempfile.mkdtemp(dir=b.base)
    size = (100 if QUICK else 1024) << 20
    with open(os.path.join(w, "src.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(size >> 20):
            f.write(block)
    reset = lambda: os.path.exists(os.path.join(w, "dst.bin")) and os.unlink(os.path.join(w, "dst.bin"))
    q, p = b.pair([QORA, "/c", "copy /q src.bin dst.bin"], ["cp", "src.bin", "dst.bin"], w, reset=reset)
    b.row(f"COPY of {size >> 20} MB", "cp", q, p)
    shutil.rmtree(w)


CASES = [("copy", case_copy), ("copy-big-dir", case_copy_into_big), ("move", case_move), ("del", case_del),
         ("big-dir", case_big_dir_commands), ("dir", case_dir), ("dir-s", case_dir_s), ("type", case_type),
         ("startup", case_startup), ("scripts", case_scripts), ("lists", case_list_sizes),
         ("copy-1g", case_big_copy)]


def main():
    if not os.access(QORA, os.X_OK):
        print(f"no shell at {QORA}: build first")
        return 1
    words = sys.argv[1:]
    base = tempfile.mkdtemp(prefix="qora-harness-")
    b = Bench(base)
    try:
        print(f"medians of {ROUNDS} alternating runs; ms per run; growth = time at 10x size / time at 1x")
        print(f"{'work':58s} {'peer':14s} {'qora ms':>9s} {'peer ms':>9s} {'ratio':>7s} {'growth':>6s}")
        for name, fn in CASES:
            if not words or any(wd in name for wd in words):
                fn(b)
        return 0
    finally:
        shutil.rmtree(b.run_dir, ignore_errors=True)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
