#!/usr/bin/env python3
"""DIR in a directory of 100,000 files against ls.

Lists the directory with `dir /b`, `dir` and `dir /z` (which loads the
descriptions) and with `ls -1 -f` and `ls -l`, best of three runs each,
output to /dev/null, and prints the times and the ratios. Fails when `dir`
takes more than twice as long as `ls -l`.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

COUNT = int(os.environ.get("BENCH_FILES", "100000"))
RUNS = 3


def best(args, cwd, env=None):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        with open(os.devnull, "wb") as out:
            subprocess.run(args, cwd=cwd, env=env, stdout=out, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    qora = os.environ.get("QORA", os.path.join(os.path.dirname(__file__), "..", "build", "qora"))
    qora = os.path.abspath(qora)
    base = tempfile.mkdtemp(prefix="qora-bench-")
    try:
        work = os.path.join(base, "big")
        os.mkdir(work)
        run = os.path.join(base, "run")
        os.mkdir(run, 0o700)
        for i in range(COUNT):
            fd = os.open(os.path.join(work, f"file{i}.dat"), os.O_CREAT | os.O_WRONLY, 0o644)
            os.write(fd, b"x" * (i % 97))
            os.close(fd)
        with open(os.path.join(work, "DESCRIPT.ION"), "wb") as f:
            for i in range(0, COUNT, 2):
                f.write(f"file{i}.dat description number {i}\r\n".encode())
        env = dict(os.environ, QORARUNTIME=run, QORASESSION="bench", LC_ALL="C")
        ls_f = best(["ls", "-1", "-f"], work)
        ls_l = best(["ls", "-l"], work)
        dir_b = best([qora, "/c", "dir", "/b"], work, env)
        dir_l = best([qora, "/c", "dir"], work, env)
        dir_z = best([qora, "/c", "dir", "/z"], work, env)
        print(f"{COUNT} files, best of {RUNS}")
        print(f"  ls -1 -f   {ls_f:8.3f} s")
        print(f"  ls -l      {ls_l:8.3f} s")
        print(f"  dir /b     {dir_b:8.3f} s   {dir_b / ls_f:5.2f} x ls -1 -f   {dir_b / ls_l:5.2f} x ls -l")
        print(f"  dir        {dir_l:8.3f} s   {dir_l / ls_l:5.2f} x ls -l")
        print(f"  dir /z     {dir_z:8.3f} s   {dir_z / ls_l:5.2f} x ls -l   (with descriptions)")
        if dir_l > 2 * ls_l:
            print("FAIL: dir takes more than twice ls -l")
            return 1
        return 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
