#include "core/brokers/mod/live_stream.h"

#include <gtest/gtest.h>

#include "core/net/endpoints.h"
#include "core/runtime/runtime.h"

namespace tarvine {
namespace {

// The dispatcher hands the six inputs to the broker's stream unchanged: a
// Kotak Neo account without a session gives up with the stream's own Error.
TEST(LiveStream, TheCredentialsBrokerStreamRunsAndReportsItself) {
  DispatchSettings settings;
  for (const auto& field : endpoint_fields()) settings.endpoints.*field.member = "http://127.0.0.1:9";
  auto [ticks_tx, ticks_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  BrokerCredentials credentials;
  credentials.broker_type = BrokerType::kotak;
  run_sync(run_live_stream(settings, credentials, {}, make_stop_flag(), ticks_tx, status_tx, log_tx));
  std::optional<StreamStatus> last;
  while (auto s = status_rx.try_recv()) last = *s;
  EXPECT_EQ(last, StreamStatus::error("Missing Kotak UCC or Session SID (run 1-Click TOTP Login first)"));
  EXPECT_FALSE(ticks_rx.try_recv());
}

}  // namespace
}  // namespace tarvine
