#!/bin/bash
# Runs every fuzz target (or the ones named) for a fixed time each, at most
# JOBS at once, from its seeds; new inputs go to <build>/tests/fuzz/work/<name>,
# findings to <build>/tests/fuzz/findings/<name>, a log per target beside them.
#
#   tests/fuzz/run_fuzz.sh BUILD_DIR [SECONDS] [target ...]
#   JOBS=3 (default) runs that many targets side by side; FUZZ_FLAGS adds
#   libFuzzer flags (e.g. "-fork=1 -ignore_crashes=1" to go on past a finding);
#   MALLOC_LIMIT_MB overrides the allocation limit (8 MiB for frame decoders).
#
# Build first:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 \
#     -DCMAKE_CXX_COMPILER=clang++-14 -DTARVINE_FUZZ=ON -DTARVINE_BUILD_BENCH=OFF
#   cmake --build build-fuzz -j3 --target tarvine_fuzz_all
set -eu
build=$(cd "$1" && pwd)
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
here=$(cd "$(dirname "$0")" && pwd)
out=$build/tests/fuzz
jobs=${JOBS:-3}
# The stack of a Windows thread (1 MiB), where the feeder runs its readers.
ulimit -s "${STACK_KB:-1024}"
if [ $# -gt 0 ]; then
  targets=$*
else
  targets=$(for f in "$out"/*_fuzz; do basename "$f" _fuzz; done)
fi

run_one() {
  name=$1
  shift
  mkdir -p "$out/work/$name" "$out/findings/$name"
  seeds=""
  for d in "$here/corpus/$name" "$out/seeds/$name" "$here/regressions/$name"; do
    [ -d "$d" ] && seeds="$seeds $d"
  done
  # Binary decoders get a small allocation limit: a frame of a few bytes
  # must never make the decoder reserve megabytes (8 MiB is far above what
  # 4 KiB of honest frames need).
  limit=2048
  case $name in
    kite_ticks|dhan_packet|fyers_hsm|upstox_binary|kotak_sfeed|plugin_rows|plugin_request) limit=8 ;;
  esac
  limit=${MALLOC_LIMIT_MB:-$limit}
  # Text readers get room for deep nesting.
  max_len=4096
  case $name in
    json_reader|config_load|master_cache|upstox_text|noren_message|mstock_quote|broker_masters) max_len=32768 ;;
  esac
  start=$(date +%s)
  # shellcheck disable=SC2086
  "$out/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=$limit -max_len=$max_len -print_final_stats=1 \
    -artifact_prefix="$out/findings/$name/" "$out/work/$name" $seeds \
    "$@" > "$out/$name.log" 2>&1 || true
  took=$(( $(date +%s) - start ))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$' || true)
  # Fork mode reports its count on its status lines.
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*:' "$out/$name.log" | tail -1 | tr -d '#:' || true)
  found=$(ls "$out/findings/$name" | wc -l)
  echo "$name: ${took}s, ${runs:-?} runs, $found finding(s)"
}

running=0
for name in $targets; do
  # shellcheck disable=SC2086
  run_one "$name" ${FUZZ_FLAGS:-} &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
