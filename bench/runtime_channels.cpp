// Throughput of the runtime's channels: the tick path sends every quote
// through a Channel and the symbol updates through a Broadcast.

#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace tarvine {
namespace {

struct Tick {
  double price = 0;
  long volume = 0;
  char symbol[24] = "NSE:INFY-EQ";
};

// Send a batch, then drain it as the GUI does once per frame.
void BM_ChannelSendThenTryRecv(benchmark::State& state) {
  auto [tx, rx] = make_channel<Tick>();
  const auto batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) tx.send(Tick{static_cast<double>(i), i});
    while (auto t = rx.try_recv()) benchmark::DoNotOptimize(*t);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ChannelSendThenTryRecv)->Arg(1)->Arg(256);

// A producer thread feeding a coroutine that awaits every value.
void BM_ChannelAcrossThreads(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto [tx, rx] = make_channel<Tick>();
    std::thread producer([sender = std::move(tx), count] {
      for (int i = 0; i < count; ++i) sender.send(Tick{static_cast<double>(i), i});
    });
    long seen = run_sync([](Receiver<Tick>& in) -> boost::asio::awaitable<long> {
      long n = 0;
      while (auto t = co_await in.recv()) n += t->volume >= 0;
      co_return n;
    }(rx));
    producer.join();
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ChannelAcrossThreads)->Arg(100000)->UseRealTime();

// One sender, several receivers, each draining what it missed.
void BM_BroadcastFanOut(benchmark::State& state) {
  const auto receivers = static_cast<int>(state.range(0));
  auto [tx, first] = make_broadcast<Tick>(2048);
  std::vector<BroadcastReceiver<Tick>> rxs;
  rxs.push_back(std::move(first));
  for (int i = 1; i < receivers; ++i) rxs.push_back(tx.subscribe());
  constexpr int kBatch = 256;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) tx.send(Tick{static_cast<double>(i), i});
    for (auto& rx : rxs) {
      for (auto item = rx.try_recv(); item.kind == BroadcastItem<Tick>::Kind::Value; item = rx.try_recv()) {
        benchmark::DoNotOptimize(item);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch * receivers);
}
BENCHMARK(BM_BroadcastFanOut)->Arg(1)->Arg(4);

}  // namespace
}  // namespace tarvine

BENCHMARK_MAIN();
