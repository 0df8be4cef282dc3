#!/usr/bin/env bash
# 100,000 @EVAL evaluations in a batch loop against the same integer
# arithmetic in bash $(( )), in one run.
set -eu
QORA=$(realpath "${QORA:-build/qora}")
N=${N:-50000}   # loop passes; each pass evaluates two expressions
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QORARUNTIME=$work/run QORASESSION=bench
mkdir -m 700 "$QORARUNTIME"
cd "$work"

# Each pass: the step value and the counter.
cat >loop.btm <<BTM
@echo off
set n=0
set x=0
:loop
set x=%@eval[(%n * 7 + 3) %% 11 + %x - 2]
set n=%@eval[%n + 1]
if %n lt $N goto loop
echo %x
BTM

bash_loop() {
  local n=0 x=0
  while ((n < N)); do
    x=$(((n * 7 + 3) % 11 + x - 2))
    n=$((n + 1))
  done
  echo "$x"
}

start=$(date +%s%N)
q_out=$("$QORA" /c loop.btm </dev/null 2>&1)
mid=$(date +%s%N)
b_out=$(bash_loop)
end=$(date +%s%N)
q=$((mid - start))
b=$((end - mid))

echo "evaluations: $((2 * N))"
if [ "$q_out" != "$b_out" ]; then
  echo "results differ: qora '$q_out', bash '$b_out'"
  exit 1
fi
echo "result: $q_out (both)"
echo "qora: $(echo "scale=3; $q / 1000000" | bc) ms"
echo "bash: $(echo "scale=3; $b / 1000000" | bc) ms"
echo "qora/bash: $(echo "scale=2; $q / $b" | bc)"
