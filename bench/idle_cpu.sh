#!/usr/bin/env bash
# Idle CPU of the configurator next to a bare Qt main window, both started
# side by side and left alone (no device, no input) for the same time.
# Prints each one's CPU share per run and the medians.
#
#   bench/idle_cpu.sh [build-dir] [seconds] [runs]      (default build/bench 10 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
secs="${2:-10}"
runs="${3:-3}"
app="$build/src/app/tarnwell3"
bare="$build/bench/bare_window"
for exe in "$app" "$bare"; do
  [ -x "$exe" ] || { echo "missing $exe: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }
done
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

app_shares=(); bare_shares=()
for ((r = 1; r <= runs; ++r)); do
  data=$(mktemp -d)
  TARNWELL_DATA_DIR="$data" "$app" >/dev/null 2>&1 &
  a=$!
  "$bare" >/dev/null 2>&1 &
  b=$!
  sleep 2  # start-up is not idle time
  a0=$(cpu_ticks $a); b0=$(cpu_ticks $b)
  sleep "$secs"
  a1=$(cpu_ticks $a); b1=$(cpu_ticks $b)
  kill $a $b; wait $a $b 2>/dev/null || true
  rm -rf "$data"
  as=$(awk -v d=$((a1 - a0)) -v hz="$hz" -v s="$secs" 'BEGIN{printf "%.2f", 100 * d / hz / s}')
  bs=$(awk -v d=$((b1 - b0)) -v hz="$hz" -v s="$secs" 'BEGIN{printf "%.2f", 100 * d / hz / s}')
  echo "run $r: tarnwell3 ${as}% CPU, bare QMainWindow ${bs}% CPU over ${secs} s"
  app_shares+=("$as"); bare_shares+=("$bs")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
echo "median: tarnwell3 $(median "${app_shares[@]}")% CPU, bare QMainWindow $(median "${bare_shares[@]}")% CPU"
