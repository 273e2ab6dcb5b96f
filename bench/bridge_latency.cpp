// End to end through the bridge: a tick enters the tick channel, the router
// applies and announces it, and 32 plugin push connections receive its
// "TICK" line. Ticks are paced at a fixed rate; the figures are the delay
// from the send into the channel to the line's arrival at each client.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge/plugin_server.h"
#include "core/bridge/tick_router.h"
#include "core/runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs a router and a server in one process, connects loopback clients, and measures how long each
// tick takes to reach each of them. The benchmark thread stamps a tick in `sent_at` and sends it,
// while one reader thread per client matches its newlines to those stamps by position. Both sides
// read this one monotonic clock, so the stamps can be subtracted. The server must be listening and
// the clients connected before the first tick, and the readers must be joined before their results
// are merged.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int connect_stream(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  // The array also holds a terminating NUL, so the sends name their length, 5 here and 7 for the
  // stream command, instead of using sizeof.
  const char ping[] = "ping\n";
  ::send(fd, ping, 5, MSG_NOSIGNAL);
  char pong[5];
  std::size_t got = 0;
  // TCP may deliver the reply in pieces, so this reads on until all 5 bytes are in. Any left over
  // would reach the reader thread, where a stray newline would count as tick 0 and shift every
  // later match.
  while (got < 5) {
    const ssize_t n = ::recv(fd, pong + got, 5 - got, 0);
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  const char stream[] = "STREAM\n";
  ::send(fd, stream, 7, MSG_NOSIGNAL);
  return fd;
}

void BM_TickToStreamLine(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const unsigned io_threads = static_cast<unsigned>(state.range(2));
  const int total = rate * 2;  // two seconds of feed
  std::vector<double> latencies_us;

  for (auto _ : state) {
    auto runtime = std::move(tarvine::Runtime::create(io_threads, 1)).value();
    auto store = std::make_shared<tarvine::BarStore>();
    auto updates = tarvine::make_broadcast<std::string>(tarvine::kSymbolUpdatesCapacity).first;
    auto [ticks, ticks_rx] = tarvine::make_channel<tarvine::LiveTick>();
    auto [log, log_rx] = tarvine::make_channel<std::string>();
    runtime->spawn(tarvine::tick_router_loop(std::move(ticks_rx), store, updates, {}));
    // Shared with the callback, so the promise lives as long as the server options that hold it.
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    auto port_future = bound->get_future();
    tarvine::IpcServerOptions options;
    options.on_listening = [bound](std::uint16_t p) { bound->set_value(p); };
    runtime->spawn(tarvine::run_ipc_server(0, log, store, updates, std::move(options)));
    // Blocks until the server reports its port. Port 0 above leaves the choice to the system, so
    // there is nothing to connect to before this returns.
    const std::uint16_t port = port_future.get();

    std::vector<int> fds;
    for (int c = 0; c < connections; ++c) fds.push_back(connect_stream(port));
    // Written by the sending thread and read by all the readers, hence atomic. The size is fixed
    // here because atomics can't be moved by a growing vector.
    std::vector<std::atomic<std::int64_t>> sent_at(static_cast<std::size_t>(total));
    std::vector<std::vector<double>> per_client(static_cast<std::size_t>(connections));
    std::vector<std::thread> readers;
    for (int c = 0; c < connections; ++c) {
      // `c` is captured by value because the loop changes it; the rest can be references because
      // the threads are joined before those objects go away.
      readers.emplace_back([&, c] {
        auto& out = per_client[static_cast<std::size_t>(c)];
        out.reserve(static_cast<std::size_t>(total));
        char buf[65536];
        int seen = 0;
        while (seen < total) {
          const ssize_t n = ::recv(fds[static_cast<std::size_t>(c)], buf, sizeof buf, 0);
          if (n <= 0) break;
          // Taken once per recv, so all lines that arrive in one block share an arrival time.
          const std::int64_t at = now_ns();
          for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') continue;
            // The n-th newline is paired with the n-th tick sent, which holds only while every
            // tick yields one line and lines keep the send order.
            out.push_back(static_cast<double>(at - sent_at[static_cast<std::size_t>(seen)].load()) / 1000.0);
            ++seen;
          }
        }
      });
    }

    std::vector<tarvine::LiveTick> pattern;
    for (int s = 0; s < 2000; ++s) {
      tarvine::LiveTick t;
      t.symbol = "NSE" + std::to_string(100000 + s);
      t.date = "2024-01-15";
      t.time = "09:15:00";
      t.time_secs = 1705290300;
      t.last_price = 100.0 + s;
      t.last_qty = 1;
      pattern.push_back(t);
    }
    const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
    const auto start = Clock::now();
    for (int i = 0; i < total; ++i) {
      // Due times count from the start, not from the previous send, so a late tick doesn't delay
      // the rest. At 50,000 per second the period is 20,000 ns and tick 100 is due after 2 ms.
      const auto due = start + period * i;
      // Spins instead of sleeping, since a sleep could easily overshoot a gap of 20 microseconds.
      while (Clock::now() < due) {
      }
      tarvine::LiveTick t = pattern[static_cast<std::size_t>(i % 2000)];
      // Integer division moves the tick's clock by whole seconds: at 50,000 per second, ticks 0 to
      // 49,999 add 0 and the next 50,000 add 1.
      t.time_secs += i / rate;
      // Stored before the send, because a reader may see the line before send returns.
      sent_at[static_cast<std::size_t>(i)].store(now_ns());
      ticks.send(std::move(t));
    }
    for (auto& r : readers) r.join();
    for (int fd : fds) ::close(fd);
    runtime->stop();

    std::size_t complete = 0;
    for (auto& v : per_client) {
      // A client that was cut off early isn't counted as complete, but the delays it did record
      // still enter the percentiles.
      if (v.size() == static_cast<std::size_t>(total)) ++complete;
      latencies_us.insert(latencies_us.end(), v.begin(), v.end());
    }
    state.counters["complete_clients"] = static_cast<double>(complete);
  }

  std::sort(latencies_us.begin(), latencies_us.end());
  // Needs the sorted vector and rounds the rank down: with 3,200,000 samples, 0.50 gives
  // 1,599,999.5 and so index 1,599,999.
  auto pct = [&](double p) {
    if (latencies_us.empty()) return 0.0;
    return latencies_us[static_cast<std::size_t>(p * static_cast<double>(latencies_us.size() - 1))];
  };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["p999_us"] = pct(0.999);
  state.counters["max_us"] = latencies_us.empty() ? 0.0 : latencies_us.back();
  state.counters["lines"] = static_cast<double>(latencies_us.size());
}
// connections, ticks per second, io threads
BENCHMARK(BM_TickToStreamLine)
    ->Args({32, 50000, 4})
    ->Args({32, 50000, 8})
    ->Args({32, 50000, 0})  // one io thread per hardware thread, as the feeder runs
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
