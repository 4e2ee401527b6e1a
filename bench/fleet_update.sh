#!/bin/sh
# tarnctl fleet update against many simulated devices at once, next to one
# device alone, in the same run.
#
# Latency-bound (as real devices are): every reply delayed 20 ms, a 128 KiB
# image written and read back on each device; the wall time of N devices
# with --parallel N against one device alone (the limit is 1.3x).
# CPU-bound: the same without the delay, for 1, 20 and N devices: the
# aggregate chunks per second (writes and read-backs; the wall time holds
# the device's fixed waits too: 3 s after the erase, the 1 s restart wait
# given) and tarnctl's peak RSS, next to base + image + 256 KiB per device.
#
#   bench/fleet_update.sh [build/bench] [devices] [runs]     (default 200, 3)
set -eu
BUILD=${1:-build/bench}
N=${2:-200}
RUNS=${3:-3}
TARNCTL=$BUILD/src/app/tarnctl
TARNSIM=$BUILD/src/app/tarnsim
for exe in "$TARNCTL" "$TARNSIM"; do
  [ -x "$exe" ] || { echo "no $exe: cmake --build --preset bench --target tarnctl tarnsim" >&2; exit 2; }
done
DIR=$(mktemp -d)
SIM=
cleanup() { [ -n "$SIM" ] && kill "$SIM" 2>/dev/null; rm -rf "$DIR"; }
trap cleanup EXIT
export TARNWELL_DATA_DIR="$DIR/data"
IMAGE_KIB=128
CHUNKS=$(( (IMAGE_KIB * 1024 + 499) / 500 ))

python3 -c "import random,sys; random.seed(1); sys.stdout.buffer.write(random.randbytes($IMAGE_KIB*1024))" > "$DIR/image.bin"
"$TARNCTL" convert "$DIR/image.bin" "$DIR/image.upd" >/dev/null

# start_sim DELAY: N devices from 127.0.8.1; their ports into $DIR/ports.
start_sim() {
  [ -n "$SIM" ] && kill "$SIM" 2>/dev/null && wait "$SIM" 2>/dev/null || true
  "$TARNSIM" --devices "$N" --bind 127.0.8.1 --port 0 --log-port 0 --tarn-port 0 --no-discovery --quiet \
    --delay "$1" 2>"$DIR/sim.err" &
  SIM=$!
  i=0
  while [ "$(grep -c 'config' "$DIR/sim.err" 2>/dev/null || true)" -lt "$N" ]; do
    i=$((i + 1)); [ $i -gt 300 ] && { cat "$DIR/sim.err" >&2; exit 1; }
    sleep 0.1
  done
  sed -n 's/.* at \([0-9.]*\): config \([0-9]*\),.*/\1 \2/p' "$DIR/sim.err" > "$DIR/ports"
}

# list K: an update list of the first K devices.
list() {
  head -n "$1" "$DIR/ports" | awk '{printf "[Device %d]\r\nIP=%s\r\nPort=%s\r\nState=-1\r\nChecked=True\r\n", NR, $1, $2}' \
    > "$DIR/list$1.ini"
}

# run K: wall seconds and peak RSS (KiB) of one fleet update of K devices.
run() {
  list "$1"
  /usr/bin/time -f '%e %M' -o "$DIR/time" "$TARNCTL" fleet update "$DIR/list$1.ini" "$DIR/image.upd" --type all \
    --compare --parallel "$1" --restart-wait 1 --yes >"$DIR/out" 2>&1 || { cat "$DIR/out" >&2; exit 1; }
  grep -q "^$1 of $1 done, 0 failed" "$DIR/out" || { cat "$DIR/out" >&2; exit 1; }
  cat "$DIR/time"
}

median() { sort -g | awk '{v[NR]=$1} END{print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

echo "latency-bound: $N devices, 20 ms reply delay, ${IMAGE_KIB} KiB image with read-back, $RUNS runs"
start_sim 20
: > "$DIR/one"; : > "$DIR/many"
for r in $(seq "$RUNS"); do
  run 1 >> "$DIR/one"
  run "$N" >> "$DIR/many"
  echo "run $r: 1 device $(tail -n1 "$DIR/one" | cut -d' ' -f1) s, $N devices $(tail -n1 "$DIR/many" | cut -d' ' -f1) s"
done
one=$(cut -d' ' -f1 "$DIR/one" | median)
many=$(cut -d' ' -f1 "$DIR/many" | median)
echo "median wall: 1 device $one s, $N devices $many s, ratio $(awk -v a="$many" -v b="$one" 'BEGIN{printf "%.2f", a/b}') (limit 1.3)"

echo "CPU-bound: no reply delay"
start_sim 0
for k in 1 20 "$N"; do
  : > "$DIR/cpu$k"
  for r in $(seq "$RUNS"); do run "$k" >> "$DIR/cpu$k"; done
  wall=$(cut -d' ' -f1 "$DIR/cpu$k" | median)
  rss=$(cut -d' ' -f2 "$DIR/cpu$k" | median)
  echo "$k devices: $(awk -v k="$k" -v c="$CHUNKS" -v w="$wall" 'BEGIN{printf "%.0f", 2*k*c/w}') chunks/s" \
       "(median wall $wall s), peak RSS $rss KiB"
done
base=$(cut -d' ' -f2 "$DIR/cpu1" | median)
rssN=$(cut -d' ' -f2 "$DIR/cpu$N" | median)
echo "peak RSS with $N devices: $rssN KiB; bound base + image + 256 KiB x $N = $(( base + IMAGE_KIB + 256 * N )) KiB"
