#!/usr/bin/env bash
# The session host's cost: `type` of a 50 MB text file to the screen inside
# the host against `cat` of the same file straight to the same terminal (a
# private tmux pane), in one run. Prints both times and the ratio; fails when
# the host costs more than 20% (best of three runs each). Without TYPE in
# this build, qora runs cat inside the host instead.
set -eu
QORA=$(realpath "${QORA:-build/qora}")
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 0; }
work=$(mktemp -d)
sock=qora-bench-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"

python3 - "$work/big.txt" <<'PY'
import random, sys
random.seed(7)
words = "alpha beta gamma delta epsilon zeta theta lorem ipsum dolor sit amet 12345 file.txt".split()
size = 0
with open(sys.argv[1], "w") as f:
    while size < 50 * 1024 * 1024:
        line = " ".join(random.choice(words) for _ in range(random.randint(3, 14))) + "\n"
        f.write(line)
        size += len(line)
PY
echo small >"$work/small.txt"
show=type
if [ "$(cd "$work" && QORASESSION=bench QORARUNTIME=$work/run "$QORA" /c type small.txt 2>/dev/null)" != small ]; then
  show=cat
fi

tmux -L "$sock" -f /dev/null new-session -d -s b -x 120 -y 40 -c "$work" \
  "env -u TMUX -u QORASESSION QORARUNTIME=$work/run LANG=C.UTF-8 PATH=/usr/bin:/bin bash --norc --noprofile"
sleep 0.5
run() {  # runs a command in the pane, prints its wall time in seconds
  rm -f "$work/t.out"
  tmux -L "$sock" send-keys -t b "clear; s=\$(date +%s%N); $1; e=\$(date +%s%N); echo \$((e - s)) > t.out" Enter
  while [ ! -s "$work/t.out" ]; do sleep 0.2; done
  awk '{printf "%.3f", $1 / 1e9}' "$work/t.out"
}
# Best of three each, taken in turn, so a busy machine weighs on both alike.
best() { awk 'NR == 1 || $1 < m { m = $1 } END { printf "%.3f", m }'; }
direct_all="" hosted_all=""
for i in 1 2 3; do
  direct_all+="$(run "cat big.txt")"$'\n'
  hosted_all+="$(run "$QORA /c $show big.txt")"$'\n'
done
direct=$(printf '%s' "$direct_all" | best)
hosted=$(printf '%s' "$hosted_all" | best)
ratio=$(awk -v a="$hosted" -v b="$direct" 'BEGIN { printf "%.2f", a / b }')
echo "cat to the terminal: ${direct}s; qora $show inside the session host: ${hosted}s; ratio $ratio"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.20) }' || { echo "the session host costs more than 20%"; exit 1; }
