#!/usr/bin/env bash
# COPY of one large file against cp, in one run (SIZE_MB, default 1024).
set -eu
QORA=$(realpath "${QORA:-build/qora}")
SIZE_MB=${SIZE_MB:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QORARUNTIME=$work/run QORASESSION=bench
mkdir -m 700 "$QORARUNTIME"
cd "$work"
head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom > src.bin
sync

best() {  # the fastest of three runs, in nanoseconds
  local b=0 start end t
  for _ in 1 2 3; do
    rm -f dst.bin
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$((end - start))
    if [ "$b" = 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}

c=$(best cp src.bin dst.bin)
cmp -s src.bin dst.bin
q=$(best "$QORA" /c copy /q src.bin dst.bin)
cmp -s src.bin dst.bin
ms() { echo "scale=1; $1 / 1000000" | bc; }
echo "size: $SIZE_MB MB"
echo "cp:   $(ms "$c") ms"
echo "COPY: $(ms "$q") ms"
echo "COPY speed / cp speed: $(echo "scale=2; $c / $q" | bc)"
