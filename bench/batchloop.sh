#!/usr/bin/env bash
# A batch loop of N iterations (SET, IF, GOTO) in a .BTM file against the same
# loop in bash, in one run.
set -eu
QORA=$(realpath "${QORA:-build/qora}")
N=${N:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QORARUNTIME=$work/run QORASESSION=bench
mkdir -m 700 "$QORARUNTIME"

printf '@echo off\r\nset i=0\r\n:loop\r\nset i=%%@eval[%%i + 1]\r\nif %%i lt %s goto loop\r\necho %%i\r\n' "$N" >"$work/loop.btm"
printf 'i=0\nwhile :; do\n  i=$((i + 1))\n  if [ "$i" -lt %s ]; then continue; fi\n  break\ndone\necho "$i"\n' "$N" >"$work/loop.sh"

time_it() {  # prints nanoseconds for one run; fails when the output is not N
  local start end out
  start=$(date +%s%N)
  out=$("$@" </dev/null 2>&1)
  end=$(date +%s%N)
  if [ "$out" != "$N" ]; then
    echo "unexpected output from $*: $out" >&2
    return 1
  fi
  echo $((end - start))
}

# The machine is shared: three rounds each, alternating, and the best of each.
q=0 b=0
for round in 1 2 3; do
  t=$(cd "$work" && time_it "$QORA" /c loop.btm)
  if [ "$q" = 0 ] || [ "$t" -lt "$q" ]; then q=$t; fi
  t=$(cd "$work" && time_it bash loop.sh)
  if [ "$b" = 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
done
ms() { echo "scale=1; $1 / 1000000" | bc; }
echo "iterations: $N"
echo "qora: $(ms "$q") ms"
echo "bash: $(ms "$b") ms"
echo "qora/bash: $(echo "scale=2; $q / $b" | bc)"
