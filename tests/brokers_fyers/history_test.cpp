// The history request against the fake HTTP server on 127.0.0.1.
#include "core/brokers/fyers/history.h"

#include <gtest/gtest.h>

#include "core/net/http_client.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

constexpr std::int64_t kNow = 1734496200;  // 2024-12-18 10:00 India time

// Each test gets a fresh server, credentials and watchlist row. Replies must be scripted before
// fetch is called.
class FyersHistoryOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = fakes::FakeHttpServer::start();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so server_ is not used while
    // null.
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    credentials_ = default_broker_credentials(BrokerType::fyers);
    credentials_.api_key = "APP-100";
    credentials_.access_token = "secret-token";
    // The tests send the row as it stands, and the request must still ask for NSE:NIFTYBANK-INDEX,
    // so this token is not what FYERS receives.
    row_.broker_token = "IDX_I:25";
    row_.amibroker_symbol = "BANKNIFTY-I";
  }

  // Makes a new client for each call and uses kNow as the current time, which keeps the date range
  // in the request fixed.
  Result<std::vector<Bar>> fetch(std::string interval = "60m", std::uint32_t days = 3) {
    auto client = HttpClient::create({});
    EXPECT_TRUE(client);
    return fyers_fetch_historical_with(*client, server_->base_url() + "/data", credentials_, row_,
                                       interval, days, kNow);
  }

  std::unique_ptr<fakes::FakeHttpServer> server_;
  BrokerCredentials credentials_;
  WatchlistSymbol row_;
};

// The defaults of fetch show up in the query: 60m becomes resolution 60, and three days before
// 2024-12-18 is 2024-12-15.
TEST_F(FyersHistoryOverHttp, SendsOneGetAndReadsTheCandles) {
  server_->script("GET", "/data/history",
                  {200, {}, R"({"s":"ok","candles":[[1734496200,1,2,0.5,1.5,10]]})", "application/json"});
  auto bars = fetch();
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 1u);
  EXPECT_DOUBLE_EQ((*bars)[0].close, 1.5);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Authorization"), "APP-100:secret-token");
  EXPECT_EQ(requests[0].target,
            "/data/history?symbol=NSE%3ANIFTYBANK-INDEX&resolution=60&date_format=1"
            "&range_from=2024-12-15&range_to=2024-12-18&cont_flag=1");
}

// Both replies have status 401, yet only the first is an error: the second has s set to ok and
// gives an empty list. The fetch must therefore hand the body to the parser whatever this status
// says.
TEST_F(FyersHistoryOverHttp, AnUnauthorizedReplyIsJudgedByItsBody) {
  server_->script("GET", "/data/history",
                  {401, {}, R"({"s":"error","code":-16,"message":"Could not authenticate the user"})",
                   "application/json"});
  server_->script("GET", "/data/history", {401, {}, R"({"s":"ok","candles":[]})", "application/json"});
  auto bars = fetch();
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "FYERS history error for NSE:NIFTYBANK-INDEX: Could not authenticate the user");

  auto empty = fetch();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST_F(FyersHistoryOverHttp, TransportFailureIsTheClientsTextWithoutTheToken) {
  // The address is read before the server stops, so the request goes to a port where nothing
  // answers.
  const std::string base = server_->base_url();
  server_->stop();
  auto client = HttpClient::create({});
  ASSERT_TRUE(client);
  auto bars = fyers_fetch_historical_with(*client, base + "/data", credentials_, row_, "1D", 1, kNow);
  ASSERT_FALSE(bars);
  // The error text may be logged or shown, so neither the access token nor the query string may
  // appear in it.
  EXPECT_EQ(bars.error().find("secret-token"), std::string::npos) << bars.error();
  EXPECT_EQ(bars.error().find("symbol="), std::string::npos) << bars.error();
}

TEST_F(FyersHistoryOverHttp, AsyncFormRunsOnTheBlockingPool) {
  server_->script("GET", "/data/history",
                  {200, {}, R"({"s":"ok","candles":[[1734496200,1,2,0.5,1.5,10]]})", "application/json"});
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime);
  FyersEndpoints endpoints;
  endpoints.data_base = server_->base_url() + "/data";
  // run_sync waits for the coroutine to finish, so the server's request list can be read right
  // after it.
  auto bars = run_sync(fyers_fetch_historical(**runtime, endpoints, credentials_, row_, "5m", 1, kNow));
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(bars->size(), 1u);
  EXPECT_EQ(server_->requests().at(0).query_param("resolution"), "5");
}

}  // namespace
}  // namespace tarvine
