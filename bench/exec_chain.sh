#!/usr/bin/env bash
# One command line of 200 external `true` commands: joined by '&' in qora,
# by ';' in bash (with the path given, so bash starts the program too
# instead of its built-in), in one run. Prints the ratio.
set -eu
QORA=$(realpath "${QORA:-build/qora}")
[ -x "$QORA" ] || { echo "no shell at $QORA" >&2; exit 1; }
R=${R:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QORARUNTIME=$work/run QORASESSION=bench PATH=/usr/bin:/bin
mkdir -m 700 "$QORARUNTIME"
TRUE=$(command -v true)
[ "$TRUE" = true ] && TRUE=/usr/bin/true

# An input line holds at most 511 characters: four lines of 50 commands,
# joined by the escape character into one line of 1000.
{
  for l in 1 2 3 4; do
    line=""
    for ((i = 0; i < 50; i++)); do line+="true&"; done
    if [ $l = 4 ]; then echo "${line%&}"; else echo "${line}^"; fi
  done
} >"$work/line.txt"
bashline=$(for ((i = 0; i < 200; i++)); do printf '%s;' "$TRUE"; done)

count=$(cd "$work" && "$QORA" /q <line.txt 2>&1 | grep -c . || true)
time_it() {  # nanoseconds for R runs
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < R; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $((end - start))
}
q=$(time_it sh -c "cd '$work' && exec '$QORA' /q <line.txt")
b=$(time_it bash -c "$bashline")
per() { echo "scale=2; $1 / $R / 1000000" | bc; }
echo "runs: $R of 200 commands (qora output lines: $count)"
echo "qora: $(per "$q") ms per line"
echo "bash: $(per "$b") ms per line"
echo "qora/bash: $(echo "scale=2; $q / $b" | bc)"
