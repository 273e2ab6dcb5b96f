/*
 * Fetches historical candles through the dispatcher and checks the request sent, the bars decoded
 * and the error texts. The fixture points DhanHQ at a loopback server and holds the account and
 * watchlist row that fetch() passes on. The fixed clock of FrameTest makes the requested dates
 * exact, so request bodies can be compared with literal values. Tests change the shared row or
 * account between calls to reach another branch.
 */
#include "core/brokers/mod/historical.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/broker_frame/frame_fixture.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine::testing {
namespace {

class HistoricalFetch : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    // The base carries the /v2 prefix, so scripted paths must begin with it as well.
    settings_.endpoints.dhan_rest_base = server_->base_url() + "/v2";
    credentials_.broker_type = BrokerType::dhan;
    credentials_.api_key = "1100";
    credentials_.access_token = "secret-token";
    // The token holds the exchange segment and the security id joined by a colon, the pair a
    // DhanHQ request needs.
    row_.broker_token = "NSE_EQ:2885";
    row_.amibroker_symbol = "RELIANCE";
    row_.instrument_type = "EQ";
    row_.enabled = true;
  }
  // Waits for the whole request, so the server's request list is complete when this returns.
  Result<std::vector<Bar>> fetch(const std::string& interval, std::uint32_t days) {
    return run_sync(fetch_historical_candles(*runtime_, settings_, credentials_, row_, interval, days));
  }

  std::unique_ptr<fakes::FakeHttpServer> server_;
  BrokerCredentials credentials_;
  WatchlistSymbol row_;
};

TEST_F(HistoricalFetch, DhanDailyBarsCarryIndiaDateAndTime) {
  // 03:45 UTC is 09:15 India time; 18:30 UTC is the next India date at 0.
  server_->script("POST", "/v2/charts/historical",
                  {200, {}, R"({"open":[10,11],"high":[12,13],"low":[9,10],"close":[11,12],"volume":[100,200],"timestamp":[1705290300,1705343400]})",
                   "application/json"});
  const auto bars = fetch("1D", 5);
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 2u);
  EXPECT_EQ((*bars)[0].time_secs, 1705290300);
  // Dates are packed as yyyymmdd and times as hhmmss in India time, so 09:15:00 becomes 91500 and
  // midnight becomes 0.
  EXPECT_EQ((*bars)[0].date, 20240115u);
  EXPECT_EQ((*bars)[0].time, 91500u);
  EXPECT_EQ((*bars)[0].volume, 100u);
  EXPECT_EQ((*bars)[1].date, 20240116u);
  EXPECT_EQ((*bars)[1].time, 0u);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("access-token"), "secret-token");
  const auto body = nlohmann::json::parse(requests[0].body);
  // Five days back from the fixed 2024-01-15 gives 2024-01-10. The daily request sends a date
  // without a time.
  EXPECT_EQ(body["fromDate"], "2024-01-10");
}

TEST_F(HistoricalFetch, DaysZeroSendsWhatDaysOneSends) {
  // The one scripted reply has to answer both requests. Its empty lists are a valid result, so a
  // fetch without bars still succeeds.
  server_->script("POST", "/v2/charts/intraday", {200, {}, R"({"open":[],"timestamp":[]})", "application/json"});
  ASSERT_TRUE(fetch("1m", 0));
  ASSERT_TRUE(fetch("1m", 1));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, requests[1].body);
  // One day before the fixed clock, 2024-01-15 09:15:00. Intraday requests keep the time of day,
  // unlike daily ones.
  EXPECT_EQ(nlohmann::json::parse(requests[0].body)["fromDate"], "2024-01-14 09:15:00");
}

TEST_F(HistoricalFetch, ErrorTexts) {
  // A 2xx daily reply that reports an error is an error, not an empty list.
  const std::string refused = R"({"errorCode":"DH-905","errorMessage":"Invalid dates","status":"failed"})";
  // The replies are used in order, so "day" meets the refusal and "daily" the 401; both spellings
  // reach the daily path. In each case the error text ends with the raw reply body.
  server_->script("POST", "/v2/charts/historical", {200, {}, refused, "application/json"});
  server_->script("POST", "/v2/charts/historical", {401, {}, "denied", "text/plain"});
  auto bars = fetch("day", 5);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "Dhan historical API failed: " + refused);

  bars = fetch("daily", 5);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "Dhan historical API failed: denied");

  // Neither the token nor the symbol can be resolved now, so the fetch must fail before anything
  // is sent.
  row_.broker_token = "WHAT";
  row_.amibroker_symbol = "UNKNOWNCO";
  const std::size_t sent = server_->requests().size();
  bars = fetch("1m", 5);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "Could not resolve Dhan (exchange_segment, security_id) for 'WHAT'");

  // The row still has its unresolvable token, but the error is now the one for a broker without
  // historical data.
  credentials_.broker_type = BrokerType::mstock;
  bars = fetch("1m", 5);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(),
            "mStock adapter supports live quote streaming; select Dhan, FYERS, Upstox, or AliceBlue for "
            "historical backfill");
  // Covers both refusals above: the request count has not moved since it was stored.
  EXPECT_EQ(server_->requests().size(), sent);
}

}  // namespace
}  // namespace tarvine::testing
