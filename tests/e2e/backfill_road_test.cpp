// The backfill task against a fake DhanHQ (master and history): mapped rows
// fetched one by one, merged into the bar store, announced, logged in order.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/bridge/backfill_task.h"
#include "core/bridge/tick_router.h"
#include "tests/broker_frame/frame_fixture.h"
#include "tests/e2e/dhan_master.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine::testing {
namespace {

WatchlistSymbol row(const char* ticker, const char* kind) {
  WatchlistSymbol r;
  r.amibroker_symbol = ticker;
  r.instrument_type = kind;
  r.enabled = true;
  return r;
}

// Adds nothing to FrameTest, from which both tests take runtime_ and settings_.
class BackfillRoad : public FrameTest {};

TEST_F(BackfillRoad, RowsAreFetchedMergedAnnouncedAndLoggedAndTheFlagIsCleared) {
  auto server = fakes::FakeHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  // This download is the first request the server sees, so the history calls checked at the end
  // start at index 1.
  server.value()->script("GET", "/api-data/api-scrip-master.csv", {200, {}, kDhanRoadMasterCsv, "text/csv"});
  // One daily reply per fetched row, in row order.
  server.value()->script("POST", "/v2/charts/historical",
                         {200, {}, R"({"open":[10,11],"high":[12,13],"low":[9,10],"close":[11,12],"volume":[100,200],"timestamp":[1705017600,1705276800]})",
                          "application/json"});
  // Goes to NIFTY although UNKNOWNCO stands before it in the rows: a row that cannot be resolved
  // sends no request and so uses up no scripted reply.
  server.value()->script("POST", "/v2/charts/historical",
                         {200, {}, R"({"open":[21000],"high":[21100],"low":[20900],"close":[21050],"volume":[0],"timestamp":[1705276800]})",
                          "application/json"});
  // An empty history for NIFTY-I: the fetch succeeds, but nothing is stored or announced for it.
  server.value()->script("POST", "/v2/charts/historical", {200, {}, R"({"open":[],"timestamp":[]})", "application/json"});
  settings_.endpoints.dhan_scrip_master_host = server.value()->base_url();
  // The /v2 belongs to the base address, so that the task's calls land on the scripted
  // /v2/charts/historical path.
  settings_.endpoints.dhan_rest_base = server.value()->base_url() + "/v2";

  TempFolder ami;
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto [updates_tx, updates_rx] = make_broadcast<std::string>(kSymbolUpdatesCapacity);
  auto store = std::make_shared<BarStore>();
  // Starts out true, or the check after the run could not show that the task cleared it.
  auto running = std::make_shared<std::atomic<bool>>(true);

  BackfillInputs inputs;
  inputs.broker = BrokerType::dhan;
  inputs.credentials.api_key = "1100";
  inputs.credentials.access_token = "history-secret";
  // Each row takes a different way through the task: an equity with bars, a ticker absent from the
  // master, an index with one bar, and a continuous future whose history is empty.
  inputs.rows = {row("RELIANCE", "EQ"), row("UNKNOWNCO", "EQ"), row("NIFTY", "INDEX"), row("NIFTY-I", "FUT")};
  inputs.interval = "1D";
  inputs.days = 5;
  inputs.amibroker_path = ami.path().string();
  inputs.store = store;
  inputs.running = running;
  inputs.host.temp_folder = ami.path() / "temp";
  // Keeps the run to storing bars; the log lines below then report that nothing was imported.
  inputs.host.amibroker_running = [] { return false; };
  // The task has finished when this returns, so the flag, the log and the updates are read below
  // without waiting.
  run_sync(backfill_task(*runtime_, settings_, std::move(inputs), log_tx, updates_tx));

  EXPECT_FALSE(running->load());
  std::vector<std::string> log;
  while (auto line = log_rx.try_recv()) log.push_back(*line);
  // Comparing the whole list fixes order and count as well as wording: the error for UNKNOWNCO
  // must not keep the two rows after it from being fetched.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "[SymbolMap] Mapped 3/4 backfill symbols to DhanHQ (unresolved: UNKNOWNCO).",
                     "[Backfill] Starting 1D (5 days) backfill for 4 symbols via DhanHQ...",
                     "[Backfill] RELIANCE -> 2 bars stored; AmiBroker is not running, nothing imported.",
                     "[Backfill] Error fetching UNKNOWNCO: Could not resolve Dhan (exchange_segment, "
                     "security_id) for ''",
                     "[Backfill] NIFTY -> 1 bars stored; AmiBroker is not running, nothing imported.",
                     "[Backfill] NIFTY-I -> 0 bars returned by broker.",
                     "[Backfill] Completed for all enabled watchlist symbols."}));

  // The reply's timestamps 1705017600 and 1705276800 are 12 and 15 January 2024, so the bar at
  // index 1 has date 20240115 and the second close, 12.
  const auto reliance = store->get_bars("RELIANCE", 0);
  ASSERT_EQ(reliance.size(), 2u);
  EXPECT_EQ(reliance[1].close, 12);
  EXPECT_EQ(reliance[1].date, 20240115u);
  EXPECT_EQ(store->get_bars("NIFTY", 0).size(), 1u);
  EXPECT_TRUE(store->get_bars("NIFTY-I", 0).empty());

  // Announcements follow row order and name just the tickers that gained bars. The Empty check
  // after the loop proves that UNKNOWNCO and NIFTY-I were not announced.
  for (const char* ticker : {"RELIANCE", "NIFTY"}) {
    const auto item = updates_rx.try_recv();
    ASSERT_EQ(item.kind, BroadcastItem<std::string>::Kind::Value);
    EXPECT_EQ(*item.value, ticker);
  }
  EXPECT_EQ(updates_rx.try_recv().kind, BroadcastItem<std::string>::Kind::Empty);

  // The rows went out with the master's tokens.
  const auto requests = server.value()->requests();
  // One master download plus three history calls; a fifth request would mean that UNKNOWNCO was
  // sent without a token.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[1].body.find("\"securityId\":\"2885\""), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[2].body.find("\"securityId\":\"13\""), std::string::npos) << requests[2].body;
  // The continuous row is fetched as its front contract, not as the index.
  EXPECT_NE(requests[3].body.find("\"exchangeSegment\":\"NSE_FNO\""), std::string::npos) << requests[3].body;
  EXPECT_NE(requests[3].body.find("\"securityId\":\"35001\""), std::string::npos) << requests[3].body;
  EXPECT_NE(requests[3].body.find("\"instrument\":\"FUTIDX\""), std::string::npos) << requests[3].body;
}

// The mStock adapter has no historical data, so the single row fails without any fake server. The
// failure must still lead to the closing log line and a cleared flag, just as a successful run
// does.
TEST_F(BackfillRoad, TheFlagIsClearedWhenEveryFetchFails) {
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto running = std::make_shared<std::atomic<bool>>(true);
  BackfillInputs inputs;
  inputs.broker = BrokerType::mstock;
  inputs.rows = {row("RELIANCE", "EQ")};
  inputs.interval = "1m";
  inputs.days = 0;
  inputs.running = running;
  run_sync(backfill_task(*runtime_, settings_, std::move(inputs), log_tx,
                         make_broadcast<std::string>(4).first));
  EXPECT_FALSE(running->load());
  std::vector<std::string> log;
  while (auto line = log_rx.try_recv()) log.push_back(*line);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "[Backfill] Starting 1m (0 days) backfill for 1 symbols via mStock...",
                     "[Backfill] Error fetching RELIANCE: mStock adapter supports live quote streaming; select "
                     "Dhan, FYERS, Upstox, or AliceBlue for historical backfill",
                     "[Backfill] Completed for all enabled watchlist symbols."}));
}

}  // namespace
}  // namespace tarvine::testing
