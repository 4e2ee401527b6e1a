#!/bin/sh
# Reading a 4 MiB Intel HEX image: `tarnctl image-info FILE --write-binary OUT`
# next to `srec_cat FILE -intel -o OUT -binary`, both as whole processes
# (start, read, write), in the same run. Prints the medians and their ratio
# (the limit is 0.5) and checks that both wrote the same image.
#
#   bench/hex_read.sh [build/bench] [runs]
set -eu
BUILD=${1:-build/bench}
RUNS=${2:-9}
TARNCTL=$BUILD/src/app/tarnctl
[ -x "$TARNCTL" ] || { echo "no $TARNCTL: cmake --build --preset bench --target tarnctl" >&2; exit 1; }
if ! command -v srec_cat >/dev/null; then
  echo "srec_cat missing: installing the Debian package srecord" >&2
  apt-get install -y srecord >/dev/null
fi

DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
# 4 MiB at address 0: 16-byte data records, an extended linear address
# record at every 64 KiB.
python3 - "$DIR/image.hex" <<'PY'
import sys, random
random.seed(4)
size = 4 * 1024 * 1024
data = random.randbytes(size)
def rec(t, a, d):
    b = bytes([len(d), a >> 8 & 0xFF, a & 0xFF, t]) + d
    return ":" + (b + bytes([-sum(b) & 0xFF])).hex().upper() + "\n"
out = []
for off in range(0, size, 16):
    if off % 0x10000 == 0:
        out.append(rec(4, 0, bytes([off >> 24 & 0xFF, off >> 16 & 0xFF])))
    out.append(rec(0, off & 0xFFFF, data[off:off + 16]))
out.append(":00000001FF\n")
open(sys.argv[1], "w").write("".join(out))
PY

# Milliseconds of one run of a command.
ms() {
  s=$(date +%s%N)
  "$@" >/dev/null
  e=$(date +%s%N)
  echo $(( (e - s) / 1000000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: > "$DIR/t_ours"; : > "$DIR/t_srec"
i=0
while [ $i -lt "$RUNS" ]; do
  ms "$TARNCTL" image-info "$DIR/image.hex" --write-binary "$DIR/ours.bin" >> "$DIR/t_ours"
  ms srec_cat "$DIR/image.hex" -intel -o "$DIR/srec.bin" -binary >> "$DIR/t_srec"
  i=$((i + 1))
done

# The device image ends on a multiple of 16 past the data, at least one byte
# more: 4 MiB of data give 4 MiB + 16 bytes, the last 16 unwritten (0xFF).
SREC_SIZE=$(stat -c %s "$DIR/srec.bin")
cmp -n "$SREC_SIZE" "$DIR/srec.bin" "$DIR/ours.bin" || { echo "the images differ" >&2; exit 1; }
TAIL=$(tail -c +$((SREC_SIZE + 1)) "$DIR/ours.bin" | od -An -tx1 | tr -d ' \n')
[ "$TAIL" = "ffffffffffffffffffffffffffffffff" ] || { echo "unexpected bytes after the data: $TAIL" >&2; exit 1; }
echo "images identical over srec_cat's $SREC_SIZE bytes (tarnctl adds the 16 bytes of 0xFF padding the device image carries)"

OURS=$(median < "$DIR/t_ours")
SREC=$(median < "$DIR/t_srec")
awk -v o="$OURS" -v s="$SREC" -v n="$RUNS" 'BEGIN {
  printf "4 MiB Intel HEX to binary, median of %d runs: tarnctl %d ms, srec_cat %d ms, ratio %.2f (limit 0.50)\n", n, o, s, o / s }'
