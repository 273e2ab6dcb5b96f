// The plugin against the feeder's real plugin server: bars merged into the
// bar store reach the host's quotation array, every announced ticker wakes
// the host window once, and the status follows the server going away and
// coming back. Runs the Linux build here and the Windows DLLs under Wine.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/bridge/bar_store.h"
#include "core/bridge/plugin_server.h"
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "tests/plugin/host_fixture.h"

namespace tarvine::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t k0915 = 1705290300;  // 2024-01-15 09:15:00 India time

class PluginFeederTest : public HostFixture {
 protected:
  void TearDown() override {
    host_.reset();
    stop_server();
    HostFixture::TearDown();
  }

  // The feeder's wiring of the server: one store, one `symbol_updates`.
  std::uint16_t start_server(std::uint16_t port) {
    auto rt = Runtime::create(2, 1);
    if (!rt.ok()) return 0;
    runtime_ = std::move(rt).value();
    auto [updates_tx, updates_rx] = make_broadcast<std::string>(2048);
    updates_.emplace(std::move(updates_tx));
    auto [log_tx, log_rx] = make_channel<std::string>();
    log_rx_.emplace(std::move(log_rx));
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    auto future = bound->get_future();
    IpcServerOptions options;
    options.on_listening = [bound](std::uint16_t p) { bound->set_value(p); };
    options.bind_retry = 100ms;
    runtime_->spawn(run_ipc_server(port, std::move(log_tx), store_, *updates_, std::move(options)));
    if (future.wait_for(10s) != std::future_status::ready) return 0;
    return future.get();
  }

  // Ends the server and every connection it holds, as when the feeder exits.
  void stop_server() {
    updates_.reset();  // senders first: waking a waiting task needs its executor
    if (runtime_) runtime_->stop();
    runtime_.reset();
    log_rx_.reset();
  }

  std::shared_ptr<BarStore> store_ = std::make_shared<BarStore>();
  std::unique_ptr<Runtime> runtime_;
  std::optional<BroadcastSender<std::string>> updates_;
  std::optional<Receiver<std::string>> log_rx_;
};

TEST_F(PluginFeederTest, BarsAnnouncementsAndStatusThroughTheRealServer) {
  std::vector<Bar> bars;
  for (int i = 0; i < 3; ++i) {
    const double p = 2500 + i;
    bars.push_back(Bar{k0915 + 60 * i, p, p + 1.25, p - 0.75, p + 0.5, static_cast<std::uint64_t>(1000 + i), 7,
                       20240115, static_cast<std::uint32_t>(91500 + 100 * i)});
  }
  ASSERT_EQ(store_->merge_bars("RELIANCE", bars), 3u);
  const std::uint16_t port = start_server(wanted_port());
  ASSERT_NE(port, 0);
  start_host(port);
  EXPECT_EQ(status(), kWaitingStatus);

  EXPECT_EQ(call("notify 1 1"), "rc 1");
  ASSERT_TRUE(wait_status(kConnectedStatus));

  std::vector<Quote> existing;
  for (int i = 0; i < 10; ++i) {
    const float p = 2400.0f + static_cast<float>(i);
    existing.push_back({intraday(20240112, static_cast<std::uint32_t>(150000 + i * 100)), p, p, p, p, 5, 0});
  }
  fill(100, existing);
  const auto r = quotes("RELIANCE", 60, 9, 100);
  ASSERT_EQ(r.result, 13);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.array[i].date_time, existing[i].date_time);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Quote& q = r.array[10 + i];
    EXPECT_EQ(q.date_time, intraday(20240115, static_cast<std::uint32_t>(91500 + 100 * i)));
    EXPECT_FLOAT_EQ(q.open, static_cast<float>(bars[i].open));
    EXPECT_FLOAT_EQ(q.high, static_cast<float>(bars[i].high));
    EXPECT_FLOAT_EQ(q.low, static_cast<float>(bars[i].low));
    EXPECT_FLOAT_EQ(q.close, static_cast<float>(bars[i].close));
    EXPECT_FLOAT_EQ(q.volume, static_cast<float>(bars[i].volume));
    EXPECT_FLOAT_EQ(q.open_interest, 7);
  }
  EXPECT_EQ(r.array[13].date_time, 0u);

  // The server sends one TICK line per announcement; one message each.
  for (const char* ticker : {"RELIANCE", "NIFTY", "RELIANCE"}) updates_->send(ticker);
  ASSERT_TRUE(wait_messages(3));

  // The feeder goes away and comes back on the same port.
  stop_server();
  ASSERT_TRUE(wait_status(kWaitingStatus));
  ASSERT_EQ(start_server(port), port);
  ASSERT_TRUE(wait_status(kConnectedStatus));
  updates_->send("SBIN");
  ASSERT_TRUE(wait_messages(4));
  EXPECT_EQ(messages().second, 0);
  EXPECT_EQ(call("release"), "rc 1");
  EXPECT_EQ(status(), kWaitingStatus);
}

}  // namespace
}  // namespace tarvine::testing
