/*
 * Checks the log lines that report how symbols were mapped to a broker, and that a feed task goes
 * on after its symbol master fails to load. The line builders are compared as plain text. The task
 * runs to its end first; its log and status channels are then drained and compared.
 */
#include "core/bridge/live_feed_task.h"

#include <gtest/gtest.h>

#include "core/bridge/backfill_task.h"
#include "tests/broker_frame/frame_fixture.h"

namespace tarvine::testing {
namespace {

TEST(FeedTaskLines, MappingLinesNameTheBrokerAndTheUnresolvedTickers) {
  EXPECT_EQ(live_feed_mapping_lines(BrokerType::dhan, 0, {}),
            (std::vector<std::string>{"[SymbolMap] Mapped 0/0 watchlist symbols to DhanHQ (0 unresolved)."}));
  // One mapped symbol and two unresolved ones make the 3 passed as the total. The live feed lists
  // unresolved tickers on a second line, present only when there are some, while backfill puts
  // them in brackets on the same line.
  const SymbolMapReport report{1, {"FOO", "BAR"}};
  EXPECT_EQ(live_feed_mapping_lines(BrokerType::kotak, 3, report),
            (std::vector<std::string>{"[SymbolMap] Mapped 1/3 watchlist symbols to Kotak Neo (2 unresolved).",
                                      "[SymbolMap] Unresolved on Kotak Neo: FOO, BAR"}));
  EXPECT_EQ(backfill_mapping_line(BrokerType::dhan, 2, {2, {}}), "[SymbolMap] Mapped 2/2 backfill symbols to DhanHQ.");
  EXPECT_EQ(backfill_mapping_line(BrokerType::upstox, 3, report),
            "[SymbolMap] Mapped 1/3 backfill symbols to Upstox (unresolved: FOO, BAR).");
}

class LiveFeedTask : public FrameTest {};

TEST_F(LiveFeedTask, AFailedMasterLoadIsLoggedAndTheStreamStillRuns) {
  auto [ticks_tx, ticks_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  // Left empty on purpose: the stream then ends with the missing-login error, which lets run_sync
  // return.
  BrokerCredentials credentials;
  WatchlistSymbol row;
  row.amibroker_symbol = "NIFTY";
  row.enabled = true;
  run_sync(live_feed_task(*runtime_, settings_, BrokerType::kotak, credentials, {row}, make_stop_flag(),
                          ticks_tx, status_tx, log_tx));
  std::vector<std::string> log;
  while (auto line = log_rx.try_recv()) log.push_back(*line);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0],
            "[SymbolMap] Could not auto-load Kotak Neo master (Could not locate Kotak CDN scrip master for last 8 "
            "days); using existing bindings.");
  // Keeps only the final status. That it is the login error and not the load failure shows the
  // task got as far as the stream.
  std::optional<StreamStatus> last;
  while (auto s = status_rx.try_recv()) last = *s;
  EXPECT_EQ(last, StreamStatus::error("Missing Kotak UCC or Session SID (run 1-Click TOTP Login first)"));
}

}  // namespace
}  // namespace tarvine::testing
