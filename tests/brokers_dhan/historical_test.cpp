/*
 * Runs the complete history fetch through a real HTTP client against a fake server on this
 * machine. The fixture starts both; a test scripts replies for a path, calls fetch with a fixed
 * current time, and then checks the bars or error and the requests the server recorded. Replies
 * scripted for one path are used up in order, so they must be queued in the order of the windows.
 * The last test enters through the coroutine instead, which takes a Runtime and no current time.
 */
#include "core/brokers/dhan/historical.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/net/http_client.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

constexpr std::int64_t kNow = 1734500000;

WatchlistSymbol nifty_future() {
  WatchlistSymbol r;
  r.broker_token = "NSE_FNO:1234";
  r.amibroker_symbol = "NIFTY24DECFUT";
  r.instrument_type = "FUT";
  r.enabled = true;
  return r;
}

// The blanks around both values are deliberate: the headers must arrive without them.
BrokerCredentials credentials() {
  BrokerCredentials c;
  c.api_key = " 1100 ";
  c.access_token = " tok ";
  return c;
}

class DhanHistoricalFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto client = HttpClient::create({});
    ASSERT_TRUE(client) << client.error();
    client_.emplace(std::move(*client));
  }
  // Fixes the current time, so the number of windows and their dates can be foretold. "/v2"
  // belongs to the base URL here, which is why the scripted paths begin with it.
  Result<std::vector<Bar>> fetch(const WatchlistSymbol& row, const char* interval, std::uint32_t days) {
    return dhan_fetch_historical_with(*client_, server_->base_url() + "/v2", credentials(), row,
                                      interval, days, kNow);
  }
  std::unique_ptr<fakes::FakeHttpServer> server_;
  // Optional because the client comes from a factory that can fail, so it can't be built together
  // with the fixture.
  std::optional<HttpClient> client_;
};

TEST_F(DhanHistoricalFetch, IntradayWindowsAreSentInOrderWithHeadersAndMerged) {
  server_->script("POST", "/v2/charts/intraday",
                  {200, {}, R"({"open":[1,2],"high":[1,2],"low":[1,2],"close":[1,2],"timestamp":[1734500060,1734500000]})",
                   "application/json"});
  server_->script("POST", "/v2/charts/intraday", {200, {}, "<html>busy</html>", "text/html"});
  server_->script("POST", "/v2/charts/intraday",
                  {200, {}, R"({"open":[9],"high":[9],"low":[9],"close":[9],"timestamp":[1734500000]})",
                   "application/json"});
  const auto bars = fetch(nifty_future(), "1m", 200);
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 2u);
  EXPECT_EQ((*bars)[0].close, 9);
  EXPECT_EQ((*bars)[1].time_secs, 1734500060);

  const auto requests = server_->requests();
  // Three requests show that the HTML reply in the middle cost only its own window and did not end
  // the fetch.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("access-token"), "tok");
    EXPECT_EQ(r.header("client-id"), "1100");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  const auto last = nlohmann::json::parse(requests[2].body);
  // Each earlier window pushes the next start on by one second. The third therefore starts 30 days
  // less 2 seconds before kNow, at 11:03:22 and not 11:03:20.
  EXPECT_EQ(last["fromDate"], "2024-11-18 11:03:22");
  EXPECT_EQ(last["toDate"], "2024-12-18 11:03:20");
  EXPECT_EQ(last["instrument"], "FUTIDX");
}

TEST_F(DhanHistoricalFetch, FailuresEndTheCall) {
  server_->script("POST", "/v2/charts/intraday", {200, {}, "{\"open\":[1],\"high\":[1],\"low\":[1],\"close\":[1],\"timestamp\":[1734500000]}", "application/json"});
  server_->script("POST", "/v2/charts/intraday", {401, {}, "bad token", "text/plain"});
  // 100 days is more than one 85-day window, so two requests go out. The good bar from the first
  // is not returned once the second fails.
  auto bars = fetch(nifty_future(), "5m", 100);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(),
            "Dhan intraday API HTTP 401 Unauthorized for NIFTY24DECFUT (NSE_FNO:1234 / FUTIDX): bad token");

  server_->script("POST", "/v2/charts/historical", {200, {}, R"({"errorCode":"DH-906"})", "application/json"});
  bars = fetch(nifty_future(), "1D", 10);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), R"(Dhan historical API failed: {"errorCode":"DH-906"})");

  // The plan already fails for this row, so there is no request to script. The symbol is left
  // empty, which shows that the message quotes the broker token.
  WatchlistSymbol unknown;
  unknown.broker_token = "RELIANCE";
  bars = fetch(unknown, "1D", 10);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "Could not resolve Dhan (exchange_segment, security_id) for 'RELIANCE'");
}

TEST_F(DhanHistoricalFetch, TransportErrorPassesTheClientText) {
  // Nothing listens on port 1 of the loopback: the connection is refused.
  const auto bars = dhan_fetch_historical_with(*client_, "http://127.0.0.1:1/v2", credentials(),
                                               nifty_future(), "1D", 1, kNow);
  ASSERT_FALSE(bars);
  EXPECT_FALSE(bars.error().empty());
  // The client's own message must come through without the "Dhan ..." prefix that marks errors
  // from replies.
  EXPECT_EQ(bars.error().find("Dhan"), std::string::npos);
}

TEST_F(DhanHistoricalFetch, CoroutineRunsOnTheBlockingPool) {
  server_->script("POST", "/v2/charts/historical",
                  {200, {}, R"({"open":[1],"high":[2],"low":[0.5],"close":[1.5],"volume":[7],"timestamp":[1734500000]})",
                   "application/json"});
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime) << runtime.error();
  DhanEndpoints endpoints;
  endpoints.rest_base = server_->base_url() + "/v2";
  // run_sync holds the test thread until the coroutine finishes on the runtime. The real clock may
  // be far from the bar's timestamp, so this also shows that bars outside the requested days are
  // not dropped.
  const auto bars = run_sync(dhan_fetch_historical(**runtime, endpoints, credentials(),
                                                   nifty_future(), "day", 3));
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 1u);
  EXPECT_EQ((*bars)[0].volume, 7u);
  (*runtime)->stop();
}

}  // namespace
}  // namespace tarvine
