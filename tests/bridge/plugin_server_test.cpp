#include "core/bridge/plugin_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge/plugin_protocol.h"
#include "core/bridge/tick_router.h"
#include "core/runtime/runtime.h"
#include "tests/bridge/test_client.h"

namespace tarvine {
namespace {

using namespace std::chrono_literals;
using testing::TestClient;

constexpr std::int64_t k0915 = 1705290300;  // 2024-01-15 09:15:00 India time

LiveTick tick_for(std::string symbol, std::int64_t secs, double price) {
  LiveTick t;
  t.symbol = std::move(symbol);
  t.time_secs = secs;
  t.last_price = price;
  return t;
}

// A client connected to `port`; the tests that hold many need them by value.
TestClient connected(std::uint16_t port) {
  auto c = TestClient::connect(port);
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

// The feeder's wiring: tick router and plugin server on a runtime, sharing
// one store and one `symbol_updates` broadcast.
class PluginServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rt = Runtime::create(2, 1);
    ASSERT_TRUE(rt.ok()) << rt.error();
    runtime_ = std::move(rt).value();
    auto [ticks_tx, ticks_rx] = make_channel<LiveTick>();
    ticks_ = std::move(ticks_tx);
    auto [log_tx, log_rx] = make_channel<std::string>();
    log_rx_.emplace(std::move(log_rx));
    runtime_->spawn(tick_router_loop(std::move(ticks_rx), store_, updates_, [this] { ++repaints_; }));
    port_ = start_server(0, std::move(log_tx));
    ASSERT_NE(port_, 0);
  }

  void TearDown() override {
    // Senders go first: waking a waiting task needs its executor alive.
    { auto gone = std::move(ticks_); }
    { auto gone = std::move(updates_); }
    if (runtime_) runtime_->stop();
    runtime_.reset();
  }

  std::uint16_t start_server(std::uint16_t port, Sender<std::string> log,
                             IpcServerOptions options = {}) {
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    auto future = bound->get_future();
    options.on_listening = [bound](std::uint16_t p) { bound->set_value(p); };
    runtime_->spawn(run_ipc_server(port, std::move(log), store_, updates_, std::move(options)));
    if (future.wait_for(10s) != std::future_status::ready) return 0;
    return future.get();
  }

  // Sends ticks through the router and waits until each one was announced.
  void route(const std::vector<LiveTick>& ticks) {
    const int target = repaints_.load() + static_cast<int>(ticks.size());
    for (const auto& t : ticks) ticks_.send(t);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (repaints_.load() < target && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(repaints_.load(), target);
  }

  TestClient connect(int rcvbuf = 0) {
    auto c = TestClient::connect(port_, rcvbuf);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
  }

  // A ping round trip proves the connection was accepted (and subscribed).
  static void sync(TestClient& c) {
    ASSERT_TRUE(c.send("ping\n"));
    ASSERT_EQ(c.read_exact(5), "PONG\n");
  }

  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<BarStore> store_ = std::make_shared<BarStore>();
  BroadcastSender<std::string> updates_ = make_broadcast<std::string>(kSymbolUpdatesCapacity).first;
  Sender<LiveTick> ticks_ = make_channel<LiveTick>().first;
  std::optional<Receiver<std::string>> log_rx_;
  std::atomic<int> repaints_{0};
  std::uint16_t port_ = 0;
};

TEST_F(PluginServerTest, PingAndIgnoredLines) {
  const struct {
    const char* sent;
    const char* reply;
  } cases[] = {
      {"ping\n", "PONG\n"},
      {"PING\n", "PONG\n"},
      {"PiNg\n", "PONG\n"},
      {"   ping\r\n", "PONG\n"},
      {"\tping \t\n", "PONG\n"},
      {"ping\nping\n", "PONG\nPONG\n"},
      {"ping now\n", ""},
      {"pong\n", ""},
      {"\n", ""},
      {"\r\n", ""},
      {"get_bars NIFTY 5\n", ""},
      {"GET_BARS\n", ""},
      {"hello\nping\n", "PONG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    auto client = connect();
    // The trailing ping marks the end: whatever comes before it is the reply.
    ASSERT_TRUE(client.send(std::string(c.sent) + "ping\n"));
    const std::string expected = std::string(c.reply) + "PONG\n";
    EXPECT_EQ(client.read_exact(expected.size()), expected);
  }
}

TEST_F(PluginServerTest, LastLineWithoutNewlineIsServedBeforeClose) {
  auto client = connect();
  ASSERT_TRUE(client.send("ping"));
  client.shutdown_write();
  std::string rest;
  EXPECT_TRUE(client.wait_closed(3s, &rest));
  EXPECT_EQ(rest, "PONG\n");
}

TEST_F(PluginServerTest, BarCountsOnOneConnection) {
  std::vector<Bar> stored;
  for (int i = 0; i < 5003; ++i) {
    Bar b;
    b.time_secs = k0915 + 60 * i;
    b.open = b.high = b.low = b.close = 100.0 + i;
    b.volume = static_cast<std::uint64_t>(i);
    b.date = 20240115;
    b.time = static_cast<std::uint32_t>(91500 + i);
    stored.push_back(b);
  }
  ASSERT_EQ(store_->merge_bars("NIFTY", stored), 5003u);
  auto last = [&](std::size_t n) { return std::vector<Bar>(stored.end() - static_cast<std::ptrdiff_t>(n), stored.end()); };

  const struct {
    const char* request;
    std::size_t bars;
  } cases[] = {
      {"GET_BARS NIFTY 3\n", 3},
      {"GET_BARS NIFTY +5\n", 5},
      {"GET_BARS NIFTY -5\n", 5000},
      {"GET_BARS NIFTY abc\n", 5000},
      {"GET_BARS NIFTY 99999999999999999999\n", 5000},
      {"GET_BARS NIFTY\n", 5000},
      {"GET_BARS NIFTY 0\n", 5003},
      {"GET_BARS NIFTY 6000\n", 5003},
      {"GET_BARS   NIFTY   2   more words\r\n", 2},
      {"GET_BARS nifty 1\n", 1},  // another ASCII case finds the stored ticker
  };
  auto client = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(client.send(c.request));
    const std::string expected = format_bar_reply(last(c.bars));
    EXPECT_EQ(client.read_exact(expected.size()), expected);
  }
  sync(client);  // nothing extra was sent
}

TEST_F(PluginServerTest, UnknownSymbolAndLiveBar) {
  route({tick_for("SBIN", k0915, 100.0), tick_for("SBIN", k0915 + 30, 101.5)});
  auto client = connect();
  ASSERT_TRUE(client.send("GET_BARS NOPE 10\n"));
  EXPECT_EQ(client.read_exact(11), "BARS 0\nEND\n");
  ASSERT_TRUE(client.send("GET_BARS SBIN\n"));
  const std::string expected = "BARS 1\n20240115,91500,100.0000,101.5000,100.0000,101.5000,0,0\nEND\n";
  EXPECT_EQ(client.read_exact(expected.size()), expected);
}

TEST_F(PluginServerTest, StreamGetsLaterTicksInOrderOnly) {
  route({tick_for("OLD1", k0915, 1.0), tick_for("OLD2", k0915, 1.0)});
  auto client = connect();
  sync(client);
  ASSERT_TRUE(client.send("StReAm\n"));
  ASSERT_TRUE(client.send("ping\n"));  // push mode: never answered
  route({tick_for("A", k0915, 1.0), tick_for("B", k0915, 1.0), tick_for("A", k0915 + 1, 2.0),
         tick_for("C", k0915, 1.0)});
  updates_.send("BACKFILLED");  // a back-fill's announcement shares the stream
  for (const char* expected : {"TICK A\n", "TICK B\n", "TICK A\n", "TICK C\n", "TICK BACKFILLED\n"}) {
    EXPECT_EQ(client.read_line(), std::optional<std::string>(expected));
  }
  EXPECT_EQ(client.read_line(200ms), std::nullopt);
}

TEST_F(PluginServerTest, StreamWordWithMoreWordsIsIgnored) {
  auto client = connect();
  ASSERT_TRUE(client.send("stream please\n"));
  route({tick_for("A", k0915, 1.0)});
  sync(client);  // still in request mode
}

TEST_F(PluginServerTest, ManyStreamsSeeEveryTick) {
  std::vector<TestClient> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(connect());
    sync(clients.back());
    ASSERT_TRUE(clients.back().send("STREAM\n"));
  }
  std::vector<LiveTick> ticks;
  for (int i = 0; i < 500; ++i) ticks.push_back(tick_for("S" + std::to_string(i), k0915, 1.0));
  route(ticks);
  for (auto& c : clients) {
    for (int i = 0; i < 500; ++i) {
      ASSERT_EQ(c.read_line(), "TICK S" + std::to_string(i) + "\n");
    }
  }
}

TEST_F(PluginServerTest, LaggingStreamReaderIsClosed) {
  auto client = connect(4096);
  sync(client);
  ASSERT_TRUE(client.send("stream\n"));
  // Far more than the socket buffers hold, so the server's write stalls
  // and the reader falls more than the broadcast capacity behind.
  constexpr int kSent = 1'000'000;
  for (int i = 0; i < kSent; ++i) updates_.send("S" + std::to_string(i));
  std::string rest;
  ASSERT_TRUE(client.wait_closed(30s, &rest));
  // What did arrive is an unbroken prefix: nothing is skipped silently.
  std::size_t lines = 0, pos = 0;
  while (pos < rest.size()) {
    const std::string expected = "TICK S" + std::to_string(lines) + "\n";
    ASSERT_EQ(rest.compare(pos, expected.size(), expected), 0) << "line " << lines;
    pos += expected.size();
    ++lines;
  }
  EXPECT_LT(lines, static_cast<std::size_t>(kSent));
}

TEST_F(PluginServerTest, OverlongAndInvalidLinesClose) {
  {
    auto client = connect();
    ASSERT_TRUE(client.send(std::string(kMaxRequestLine - 1, 'x') + "\n"));  // the longest allowed
    sync(client);
  }
  {
    auto client = connect();
    ASSERT_TRUE(client.send(std::string(kMaxRequestLine, 'x')));  // no end of line in sight
    EXPECT_TRUE(client.wait_closed(10s));
  }
  {
    auto client = connect();
    ASSERT_TRUE(client.send(std::string(100000, 'x')));
    EXPECT_TRUE(client.wait_closed(10s));
  }
  {
    auto client = connect();
    ASSERT_TRUE(client.send("ping\xff\n"));
    EXPECT_TRUE(client.wait_closed(10s));
  }
}

// A clock the test moves by hand, for the idle limit.
class ManualClock {
 public:
  std::function<std::chrono::steady_clock::time_point()> fn() const {
    return [offset = offset_, base = base_] {
      return base + std::chrono::steady_clock::duration(offset->load());
    };
  }
  void advance(std::chrono::steady_clock::duration d) { offset_->fetch_add(d.count()); }

 private:
  std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>> offset_ =
      std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
  std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
};

TEST_F(PluginServerTest, ConnectionsBeyondTheCapAreClosedWhileTheOthersAreServed) {
  static_assert(kMaxPluginConnections >= 8 && kMaxPluginConnections <= 64);
  // A clock that stands still: no idle limit, and no second log line, however
  // long the test takes.
  ManualClock clock;
  IpcServerOptions options;
  options.idle.now = clock.fn();
  auto [log_tx, log_rx] = make_channel<std::string>();
  const std::uint16_t port = start_server(0, std::move(log_tx), std::move(options));
  ASSERT_NE(port, 0);
  const auto open = [port] { return connected(port); };

  std::vector<TestClient> held;
  for (std::size_t i = 0; i < kMaxPluginConnections; ++i) {
    held.push_back(open());
    sync(held.back());  // accepted and counted
  }
  ASSERT_TRUE(held.back().send("STREAM\n"));  // a stream listener among them

  // Five more: each is accepted and closed at once, its request unanswered.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto extra = open();
    (void)extra.send("ping\n");  // may already meet a closed connection
    std::string rest;
    EXPECT_TRUE(extra.wait_closed(10s, &rest));
    EXPECT_EQ(rest, "");
  }

  // The clients already connected are served as before.
  route({tick_for("CAPPED", k0915, 1.0)});
  EXPECT_EQ(held.back().read_line(), std::optional<std::string>("TICK CAPPED\n"));
  for (std::size_t i = 0; i + 1 < held.size(); ++i) sync(held[i]);
  ASSERT_TRUE(held[0].send("GET_BARS CAPPED 5\n"));
  const std::string bars = "BARS 1\n20240115,91500,1.0000,1.0000,1.0000,1.0000,0,0\nEND\n";
  EXPECT_EQ(held[0].read_exact(bars.size()), bars);

  // One line in the log for the refusals, not one per refusal.
  EXPECT_EQ(log_rx.try_recv(), "[IPC] AmiBroker Native Plugin server listening on 127.0.0.1:0");
  EXPECT_EQ(log_rx.try_recv(), "[IPC] Plugin connection limit (" +
                                   std::to_string(kMaxPluginConnections) +
                                   ") reached; closing new connections until one ends");
  EXPECT_EQ(log_rx.try_recv(), std::nullopt);

  // A connection that ends frees its place for a new one.
  held.erase(held.begin());
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    auto next = TestClient::connect(port);
    ASSERT_TRUE(next.has_value());
    (void)next->send("ping\n");
    served = next->read_exact(5, 2s) == "PONG\n";
    if (!served) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(served);
}

TEST_F(PluginServerTest, RequestConnectionsWithoutALineForTooLongAreClosedStreamsAreNot) {
  ManualClock clock;
  IpcServerOptions options;
  options.idle.check = 1ms;
  options.idle.now = clock.fn();
  auto [log_tx, log_rx] = make_channel<std::string>();
  const std::uint16_t port = start_server(0, std::move(log_tx), std::move(options));
  ASSERT_NE(port, 0);
  const auto open = [port] { return connected(port); };

  TestClient silent = open();
  TestClient partial = open();
  TestClient pinging = open();
  TestClient stream = open();
  ASSERT_TRUE(partial.send("PI"));  // a line begun but never ended
  // Accepts come in connection order: once these answer, the two above
  // were accepted too, and their wait began at the clock's start.
  sync(pinging);
  sync(stream);
  ASSERT_TRUE(stream.send("STREAM\n"));
  route({tick_for("FIRST", k0915, 1.0)});
  ASSERT_EQ(stream.read_line(), std::optional<std::string>("TICK FIRST\n"));  // in push mode now

  clock.advance(20s);
  sync(pinging);  // a complete line starts its wait anew
  clock.advance(kRequestIdleLimit - 5s);  // 45 s after the start, 25 s after the ping

  std::string rest;
  EXPECT_TRUE(silent.wait_closed(10s, &rest));
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(partial.wait_closed(10s, &rest));
  EXPECT_EQ(rest, "");
  sync(pinging);
  route({tick_for("SECOND", k0915, 1.0)});
  EXPECT_EQ(stream.read_line(), std::optional<std::string>("TICK SECOND\n"));

  clock.advance(kRequestIdleLimit + 5s);  // long past every limit
  EXPECT_TRUE(pinging.wait_closed(10s, &rest));
  EXPECT_EQ(rest, "");
  route({tick_for("THIRD", k0915, 1.0)});
  EXPECT_EQ(stream.read_line(), std::optional<std::string>("TICK THIRD\n"));
  EXPECT_EQ(log_rx.try_recv(), "[IPC] AmiBroker Native Plugin server listening on 127.0.0.1:0");
  EXPECT_EQ(log_rx.try_recv(), std::nullopt);
}

// Holds a port the way another program would: bound and listening.
class PortHolder {
 public:
  PortHolder() : socket_(testing::LoopbackSocket::listen_on(0)) {}
  void release() { socket_.close(); }
  std::uint16_t port() const { return socket_.valid() ? socket_.local_port() : 0; }

 private:
  testing::LoopbackSocket socket_;
};

TEST_F(PluginServerTest, TakenPortIsRetriedUntilFree) {
  PortHolder holder;
  const std::uint16_t port = holder.port();
  ASSERT_NE(port, 0);
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto bound = std::make_shared<std::promise<std::uint16_t>>();
  auto future = bound->get_future();
  IpcServerOptions options;
  options.on_listening = [bound](std::uint16_t p) { bound->set_value(p); };
  runtime_->spawn(run_ipc_server(port, log_tx, store_, updates_, std::move(options)));

  // A retry has come and gone with the port held: still not listening.
  EXPECT_EQ(future.wait_for(2500ms), std::future_status::timeout);
  holder.release();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), port);

  auto client = TestClient::connect(port);
  ASSERT_TRUE(client.has_value());
  sync(*client);

  // The listening line once, before the first attempt, and nothing else.
  EXPECT_EQ(log_rx.try_recv(), "[IPC] AmiBroker Native Plugin server listening on 127.0.0.1:" +
                                   std::to_string(port));
  EXPECT_EQ(log_rx.try_recv(), std::nullopt);
}

// The classic hijack: a second socket that asks to share the address. Windows
// grants that unless the owner claimed the port exclusively.
TEST_F(PluginServerTest, AnotherProgramCannotTakeTheListeningPort) {
  for (const bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "with SO_REUSEADDR" : "plain");
    testing::LoopbackSocket intruder = testing::LoopbackSocket::make();
    ASSERT_TRUE(intruder.valid());
    if (reuse) {
      ASSERT_TRUE(intruder.set_option(SOL_SOCKET, SO_REUSEADDR, 1));
    }
    EXPECT_FALSE(intruder.bind_and_listen(port_)) << "the intruder got 127.0.0.1:" << port_;
  }
  auto client = connect();
  sync(client);
}

TEST_F(PluginServerTest, LogsTheListeningLineOnce) {
  EXPECT_EQ(log_rx_->try_recv(), "[IPC] AmiBroker Native Plugin server listening on 127.0.0.1:0");
  EXPECT_EQ(log_rx_->try_recv(), std::nullopt);
}

}  // namespace
}  // namespace tarvine
