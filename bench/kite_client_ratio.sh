#!/usr/bin/env bash
# KiteTicker decoding: our decoder against Zerodha's own client (kiteconnect's
# parseBinary) on the identical frames. Medians of REPETITIONS runs each.
#   bench/kite_client_ratio.sh BUILD_DIR [REPETITIONS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: kite_client_ratio.sh BUILD_DIR [REPETITIONS]}"
reps="${2:-7}"
bench="$build/bench/bench_zerodha_decode"
node_modules="$root/tests/broker_clients/node_modules"
client="$root/tests/brokers_zerodha/kite_client_decode.js"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bench" --write-frames="$work"
"$bench" --benchmark_filter=BM_KiteDecode --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/ours.json"
for n in 1 10 50; do
  echo "== $n packets per frame"
  node "$client" "$node_modules" bench "$work/kite_frames_$n.txt" "$reps" | tee "$work/client_$n.txt"
done
node - "$work" <<'JS'
const fs = require('fs');
const dir = process.argv[2];
const ours = JSON.parse(fs.readFileSync(`${dir}/ours.json`, 'utf8')).benchmarks;
for (const n of [1, 10, 50]) {
  const median = ours.find((b) => b.name === `BM_KiteDecode/${n}_median`);
  const line = fs.readFileSync(`${dir}/client_${n}.txt`, 'utf8').split('\n').find((l) => l.startsWith('median:'));
  const client = Number(/([0-9]+) ticks\/s/.exec(line)[1]);
  const mine = median.items_per_second;
  console.log(`${n} packets/frame: ours ${(mine / 1e6).toFixed(2)} M ticks/s, client ${(client / 1e6).toFixed(3)} M ticks/s, ratio ${(mine / client).toFixed(0)}x`);
}
JS
