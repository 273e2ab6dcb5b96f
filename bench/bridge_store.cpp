// Bar store speed: ticks applied on one thread (the tick router's share of a
// live feed) and a plugin bar reply of 5,000 bars.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/bridge/bar_store.h"
#include "core/bridge/plugin_protocol.h"

namespace {

constexpr std::int64_t k0915 = 1705290300;  // 2024-01-15 09:15:00 India time

std::vector<tarvine::LiveTick> make_ticks(int symbols) {
  std::vector<tarvine::LiveTick> ticks;
  for (int i = 0; i < symbols; ++i) {
    tarvine::LiveTick t;
    t.symbol = "NSE" + std::to_string(100000 + i);  // like "RELIANCE-EQ": short, no heap
    t.broker_key = std::to_string(2885 + i);
    t.source = "dhan_ws_v2";
    t.date = "2024-01-15";
    t.time = "09:15:00";
    t.last_price = 1000.0 + i;
    t.last_qty = 5;
    t.volume = 100000;
    t.open_interest = 0;
    ticks.push_back(t);
  }
  return ticks;
}

// Symbols take turns; each symbol's clock moves one second per round, so
// every symbol opens a new bar once a minute of simulated time.
void BM_ApplyTick(benchmark::State& state) {
  const int symbols = static_cast<int>(state.range(0));
  const auto ticks = make_ticks(symbols);
  tarvine::BarStore store;
  std::uint64_t i = 0;
  for (auto _ : state) {
    tarvine::LiveTick t = ticks[i % static_cast<std::uint64_t>(symbols)];
    const auto round = static_cast<std::int64_t>(i / static_cast<std::uint64_t>(symbols));
    t.time_secs = k0915 + round;
    t.volume += static_cast<std::uint64_t>(round) * 5;
    t.last_price += static_cast<double>(round % 7);
    store.apply_tick(std::move(t));
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ApplyTick)->Arg(2000)->MinTime(1.0);

void BM_GetBarsAndFormat(benchmark::State& state) {
  tarvine::BarStore store;
  std::vector<tarvine::Bar> bars;
  for (int i = 0; i < 6000; ++i) {
    tarvine::Bar b;
    b.time_secs = k0915 + 60 * i;
    b.open = 24512.35 + i * 0.05;
    b.high = b.open + 12.4;
    b.low = b.open - 7.15;
    b.close = b.open + 3.2;
    b.volume = 125000 + static_cast<std::uint64_t>(i);
    b.open_interest = 9876543;
    b.date = 20240115;
    b.time = 91500;
    bars.push_back(b);
  }
  store.merge_bars("NIFTY", bars);
  std::string reply;
  for (auto _ : state) {
    const auto got = store.get_bars("NIFTY", 5000);
    reply.clear();
    tarvine::append_bar_reply(reply, got);
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_GetBarsAndFormat)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
