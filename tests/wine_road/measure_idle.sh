#!/usr/bin/env bash
# Idle cost of the Windows feeder under Wine: the window open after start-up,
# no feed running, nothing touching it. Per run: a fresh prefix and display
# (wine_session.sh) in a network namespace of its own, the feeder started
# with its defaults, a settling pause, then SECONDS of sampling of the
# process's CPU time (/proc/PID/stat utime+stime), its resident memory
# (VmRSS) and peak (VmHWM), and the CPU time of the Wine server and the X
# server over the same span. Prints each run and the medians.
#   measure_idle.sh [RUNS] [SECONDS]        (root, for the namespace)
# Not a test: figures depend on the machine.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs="${1:-3}"
seconds="${2:-60}"
tree="${TARVINE_WIN64_TREE:-$root/build-win64}"
feeder="$tree/feeder/TarvineFeeder.exe"
[ -f "$feeder" ] || { echo "measure_idle: $feeder is not built (scripts/build-windows)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "measure_idle: xdotool is missing" >&2; exit 1; }

# One run inside the session; prints "cpu_percent rss_kib hwm_kib wineserver_percent xvfb_percent".
one_run() {
  local feeder="$1" seconds="$2"
  wine "$feeder" >/dev/null 2>&1 &
  local deadline=$((SECONDS + 180)) pid=""
  until xdotool search --name '^Tarvine v' >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { echo "no window" >&2; return 1; }
    sleep 0.5
  done
  local p
  for p in /proc/[0-9]*; do
    tr '\0' ' ' < "$p/cmdline" 2>/dev/null | grep -qi 'TarvineFeeder\.exe' || continue
    tr '\0' '\n' < "$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    pid="${p#/proc/}"
  done
  [ -n "$pid" ] || { echo "no feeder process" >&2; return 1; }
  # This session's own servers, among those of other sessions on the machine.
  local server="" xvfb="" q
  for q in $(pgrep -x 'wineserver(64)?'); do
    tr '\0' '\n' < "/proc/$q/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && server="$q"
  done
  for q in $(pgrep -x Xvfb); do
    tr '\0' ' ' < "/proc/$q/cmdline" 2>/dev/null | grep -q "^Xvfb $DISPLAY " && xvfb="$q"
  done
  # Start-up work (fonts, the master check, the version check) settles first.
  sleep 15
  ticks() { [ -n "$1" ] && awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
  local f0 s0 x0 f1 s1 x1
  f0=$(ticks "$pid"); s0=$(ticks "$server"); x0=$(ticks "$xvfb")
  sleep "$seconds"
  f1=$(ticks "$pid"); s1=$(ticks "$server"); x1=$(ticks "$xvfb")
  local hz rss hwm
  hz=$(getconf CLK_TCK)
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  awk -v f=$((f1 - f0)) -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v hz="$hz" -v t="$seconds" -v rss="$rss" -v hwm="$hwm" \
    'BEGIN { printf "%.2f %d %d %.2f %.2f\n", 100 * f / hz / t, rss, hwm, 100 * s / hz / t, 100 * x / hz / t }'
}
# Inside the session this script runs itself for one sample.
if [ "${1:-}" = "--sample" ]; then
  one_run "$2" "$3"
  exit $?
fi

results="$(mktemp)"
for run in $(seq "$runs"); do
  prefix="$tree/wine-tests/idle-$run"
  line="$(unshare -n sh -c 'ip link set lo up; exec "$@"' sh \
    "$here/wine_session.sh" "$prefix" "$here/measure_idle.sh" --sample "$feeder" "$seconds")"
  rm -rf "$prefix"
  [ -n "$line" ] || { echo "measure_idle: run $run failed" >&2; continue; }
  echo "run $run: feeder CPU ${line%% *} % of one core; RSS, peak, wineserver %, Xvfb %: ${line#* }"
  echo "$line" >> "$results"
done
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "median over $(wc -l < "$results") runs of ${seconds} s:"
echo "  feeder CPU:      $(cut -d' ' -f1 "$results" | median) % of one core"
echo "  feeder VmRSS:    $(cut -d' ' -f2 "$results" | median) KiB"
echo "  feeder VmHWM:    $(cut -d' ' -f3 "$results" | median) KiB"
echo "  wineserver CPU:  $(cut -d' ' -f4 "$results" | median) %"
echo "  Xvfb CPU:        $(cut -d' ' -f5 "$results" | median) %"
rm -f "$results"
