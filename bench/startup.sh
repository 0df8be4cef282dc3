#!/usr/bin/env bash
# Start-up and exit of "qora /c exit" against bash and dash, in one run.
set -eu
QORA=${QORA:-build/qora}
N=${N:-300}
# The runtime directory lives where it normally does: in memory
# (XDG_RUNTIME_DIR is a tmpfs on systemd machines; /dev/shm otherwise).
mem=${XDG_RUNTIME_DIR:-/dev/shm}
[ -d "$mem" ] && [ -w "$mem" ] || mem=${TMPDIR:-/tmp}
work=$(mktemp -d "$mem/qora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QORARUNTIME=$work/run QORASESSION=bench
mkdir -m 700 "$QORARUNTIME"
echo "runtime directory: $(df -T "$work" | awk 'NR==2 {print $2}') ($work)"

time_it() {  # prints nanoseconds for N runs of the command
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < N; i++)); do "$@" </dev/null >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $((end - start))
}

# Rounds alternate between the shells and the best round of each counts, so
# a burst of load on the machine does not land on one shell only.
ROUNDS=${ROUNDS:-5}
best() {  # best of the current value ($1) and a new time ($2)
  if [ "$1" = 0 ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi
}
q=0 b=0 d=0
for ((r = 0; r < ROUNDS; r++)); do
  q=$(best "$q" "$(time_it "$QORA" /c exit)")
  b=$(best "$b" "$(time_it bash -c exit)")
  if command -v dash >/dev/null; then d=$(best "$d" "$(time_it dash -c exit)"); fi
done
per() { echo "scale=3; $1 / $N / 1000000" | bc; }
echo "runs: $N per round, best of $ROUNDS rounds"
echo "qora: $(per "$q") ms per start"
echo "bash: $(per "$b") ms per start"
[ "$d" != 0 ] && echo "dash: $(per "$d") ms per start"
echo "qora/bash: $(echo "scale=2; $q / $b" | bc)"
[ "$d" != 0 ] && echo "qora/dash: $(echo "scale=2; $q / $d" | bc)"
