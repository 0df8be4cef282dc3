#!/usr/bin/env python3
"""Runs the fuzz targets of a sanitizer build (./dev fuzz).

Each target runs for the given number of seconds from its seed corpus
(tests/fuzz/corpus/<name>), keeping what it finds in
<build>/fuzz-work/<name>/corpus. A crash, a sanitizer report, a leak or an
input slower than --timeout seconds fails the run; the input that did it is
left in <build>/fuzz-work/<name>/artifacts. Per target the inputs run, the
slowest input and the peak memory are printed. A kernel without Landlock
(the sandbox of every target) skips the targets.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run_target(build, name, seconds, timeout):
    work = os.path.join(build, "fuzz-work", name)
    corpus = os.path.join(work, "corpus")
    artifacts = os.path.join(work, "artifacts")
    # The target's private directories: in the build tree, not /tmp (a
    # target ended by its time limit does not remove them).
    tmp = os.path.join(work, "tmp")
    for d in (artifacts, tmp):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    os.makedirs(corpus, exist_ok=True)
    seeds = os.path.join(HERE, "corpus", name)
    cmd = [os.path.join(build, "fuzz", name), f"-max_total_time={seconds}", f"-timeout={timeout}",
           "-close_fd_mask=2", "-print_final_stats=1", "-rss_limit_mb=2048",
           f"-artifact_prefix={artifacts}/", corpus]
    if os.path.isdir(seeds):
        cmd.append(seeds)
    log = os.path.join(work, "log.txt")
    with open(log, "wb") as out:
        # A session of its own: no controlling terminal to read or draw on.
        rc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True,
                            env=dict(os.environ, TMPDIR=tmp), timeout=seconds * 3 + 120).returncode
    with open(log, errors="replace") as f:
        text = f.read()
    stats = {k: v for k, v in re.findall(r"stat::(\w+):\s+(\d+)", text)}
    return name, rc, stats, log, artifacts, text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--timeout", type=int, default=5, help="seconds one input may take")
    ap.add_argument("seconds", nargs="?", type=int, default=30)
    ap.add_argument("targets", nargs="*")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    names = a.targets or sorted(n for n in os.listdir(os.path.join(build, "fuzz")) if n.startswith("fuzz_"))
    workers = max(1, min(len(names), (os.cpu_count() or 2) // 2))
    passed = failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        jobs = [pool.submit(run_target, build, n, a.seconds, a.timeout) for n in names]
        for job in jobs:
            name, rc, stats, log, artifacts, text = job.result()
            if rc == 77:
                skipped += 1
                print(f"SKIP {name}: {text.strip().splitlines()[-1] if text.strip() else 'no sandbox'}")
                continue
            figures = (f"{stats.get('number_of_executed_units', '?')} inputs, slowest "
                       f"{stats.get('slowest_unit_time_sec', '?')} s, peak {stats.get('peak_rss_mb', '?')} MB")
            if rc == 0:
                passed += 1
                print(f"ok   {name}: {figures}")
            else:
                failed += 1
                print(f"FAIL {name} (exit {rc}): {figures}; log {log}")
                print("\n".join("    " + l for l in text.splitlines()[-40:]))
                for f in sorted(os.listdir(artifacts)):
                    print(f"    input: {os.path.join(artifacts, f)}")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
