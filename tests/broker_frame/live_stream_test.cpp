#include "core/brokers/mod/live_stream.h"

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"

namespace tarvine {
namespace {

TEST(LiveStream, ABrokerWithoutAStreamInThisBuildEndsWithAnErrorNamingIt) {
  struct Case {
    BrokerType broker;
    const char* line;
  } cases[] = {
      {BrokerType::kotak, "[KotakWS] Kotak Neo live stream is not supported in this build yet"},
      {BrokerType::mstock, "[mStock] mStock live stream is not supported in this build yet"},
  };
  for (const auto& c : cases) {
    auto [ticks_tx, ticks_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    BrokerCredentials credentials;
    credentials.broker_type = c.broker;
    run_sync(run_live_stream({}, credentials, {}, make_stop_flag(), ticks_tx, status_tx, log_tx));
    EXPECT_EQ(log_rx.try_recv(), std::optional<std::string>(c.line));
    EXPECT_EQ(status_rx.try_recv(), StreamStatus::error(live_stream_unsupported_error(c.broker)));
    EXPECT_FALSE(status_rx.try_recv());
    EXPECT_FALSE(ticks_rx.try_recv());
  }
}

}  // namespace
}  // namespace tarvine
