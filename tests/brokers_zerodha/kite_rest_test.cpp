// The paced history and the instruments download against the fake HTTP server.
#include "core/brokers/zerodha/kite_rest.h"

#include <gtest/gtest.h>

#include "core/base/ist.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

// The fixed clock decides which day counts as today, and so the dates in the expected requests.
constexpr std::int64_t kNow = 1'719'730'800;  // 2024-06-30 12:30 IST

// Runs the real HTTP client against a local fake server, while the clock and the pauses are
// replaced. Tests script replies, call fetch and then look at the requests the server saw and at
// the timeouts and pauses recorded here. GoogleTest builds a new fixture for each test, so the
// recordings start empty.
class KiteRest : public ::testing::Test {
 protected:
  // A failed assertion here returns early, and GoogleTest then skips the test body, so tests can
  // use the server and the runtime without checking them.
  void SetUp() override {
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto runtime = Runtime::create(2, 2);
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_ = std::move(*runtime);
    credentials_.broker_type = BrokerType::zerodha;
    // The padding is deliberate: the expected header is "token key:tok", so a fetch that does not
    // trim fails.
    credentials_.api_key = " key ";
    credentials_.access_token = " tok ";
  }

  // The callbacks record into this fixture through a captured pointer, so they must not be used
  // after it is gone.
  KiteRestIo io() {
    KiteRestIo io;
    io.api_base = server_->base_url();
    io.make_client = [this](int timeout) -> Result<HttpClient> {
      timeouts_.push_back(timeout);
      HttpClientOptions options;
      options.timeout_secs = timeout;
      return HttpClient::create(options);
    };
    // Notes the pause and returns at once, so pacing is tested without waiting.
    io.sleep = [this](std::chrono::milliseconds pause) -> boost::asio::awaitable<void> {
      pauses_.push_back(pause);
      co_return;
    };
    io.now = [] { return kNow; };
    return io;
  }

  Result<std::vector<Bar>> fetch(const WatchlistSymbol& row, std::string interval, std::uint32_t days,
                                 KiteRestIo custom = {}) {
    // A custom set is recognised by its client factory. A test that wants to change just one other
    // part must start from io(), or its change is dropped here.
    KiteRestIo chosen = custom.make_client ? std::move(custom) : io();
    return run_sync(kite_fetch_historical(*runtime_, std::move(chosen), credentials_, row,
                                          std::move(interval), days));
  }

  static WatchlistSymbol row(std::string token) {
    WatchlistSymbol r;
    r.broker_token = std::move(token);
    r.amibroker_symbol = "HOST";
    r.enabled = true;
    return r;
  }

  static std::string candles(const std::string& rows) {
    return R"({"status":"success","data":{"candles":[)" + rows + "]}}";
  }

  // Members are destroyed in reverse order, so the runtime goes first while the server is still
  // there.
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<Runtime> runtime_;
  BrokerCredentials credentials_;
  std::vector<int> timeouts_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// Follows one short fetch from end to end: "5m" becomes 5minute, the exchange prefix is dropped
// from the path, and one day gives a single window on the fixed date.
TEST_F(KiteRest, OneWindowExactRequest) {
  server_->script("GET", "/instruments/historical/256265/5minute",
                  {200, {}, candles(R"(["2024-06-30T09:15:00+0530",1,2,0.5,1.5,10,3])"), "application/json"});
  const auto bars = fetch(row("NSE:256265"), "5m", 1);
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 1u);
  EXPECT_EQ((*bars)[0].open_interest, 3u);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/instruments/historical/256265/5minute?from=2024-06-30+00%3A00%3A00&to=2024-06-30+23%3A59%3A59&oi=1");
  EXPECT_EQ(requests[0].header("X-Kite-Version"), "3");
  EXPECT_EQ(requests[0].header("Authorization"), "token key:tok");
  // A single window has nothing to be spaced from, so there is no pause.
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(timeouts_, (std::vector<int>{25}));
}

TEST_F(KiteRest, WindowsArePacedAndMerged) {
  // Every window answers with the same two candles plus one of its own time.
  server_->script("GET", "/instruments/historical/408065/minute",
                  {200, {}, candles(R"(["2024-06-29T09:15:00+0530",1,1,1,1,1],["2024-06-28T09:15:00+0530",2,2,2,2,2])"),
                   "application/json"});
  // 200 days at 60 per one-minute window make four requests, and the one scripted reply answers
  // all of them.
  const auto bars = fetch(row("NSE:408065"), "1m", 200);
  ASSERT_TRUE(bars) << bars.error();
  // Four replies with two candles each shrink to two bars because equal seconds merge. The reply
  // lists the newer candle first, so the next check proves the result is sorted by time.
  EXPECT_EQ(bars->size(), 2u);
  EXPECT_LT((*bars)[0].time_secs, (*bars)[1].time_secs);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* want[][2] = {{"2023-12-14", "2024-02-11"}, {"2024-02-12", "2024-04-11"},
                           {"2024-04-12", "2024-06-10"}, {"2024-06-11", "2024-06-30"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].query_param("from"), std::string(want[i][0]) + " 00:00:00") << i;
    EXPECT_EQ(requests[i].query_param("to"), std::string(want[i][1]) + " 23:59:59") << i;
    EXPECT_EQ(requests[i].query_param("oi"), "1");
  }
  // Four windows have three gaps, each 350 ms.
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(350))));

  // Both recordings add up over the test, so they are cleared before the second fetch.
  pauses_.clear();
  server_->clear_requests();
  server_->script("GET", "/instruments/historical/408065/day", {200, {}, candles(""), "application/json"});
  // The token works without an exchange prefix as well. Five days fit in one daily window, which
  // starts on 26 June because today is counted.
  const auto daily = fetch(row("408065"), "1D", 5);
  ASSERT_TRUE(daily) << daily.error();
  // No candles is a valid answer here, unlike an empty instruments list.
  EXPECT_TRUE(daily->empty());
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].query_param("from"), "2024-06-26 00:00:00");
}

TEST_F(KiteRest, ASecondWindowFailureFailsTheWholeFetch) {
  server_->script("GET", "/instruments/historical/408065/minute",
                  {200, {}, candles(R"(["2024-06-29T09:15:00+0530",1,1,1,1,1])"), "application/json"});
  server_->script("GET", "/instruments/historical/408065/minute",
                  {429, {}, R"({"status":"error","message":"Too many requests"})", "application/json"});
  // 100 days need two windows, and the second meets the 429 reply. The bar from the first window
  // is given up, so a caller does not mistake a partial history for a full one.
  const auto bars = fetch(row("NSE:408065"), "1m", 100);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "Too many requests (429 Too Many Requests)");
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(KiteRest, RefusalsBeforeAnyRequest) {
  BrokerCredentials saved = credentials_;
  credentials_.access_token = "  ";
  // A token of spaces counts as missing, because the check runs on the trimmed text.
  auto missing = fetch(row("NSE:408065"), "1m", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Zerodha API Key and Access Token are required for backfill");
  credentials_ = saved;

  // The part after the colon is not a number, so there is no token to ask for. The error names the
  // row's own symbol, HOST.
  auto unresolved = fetch(row("NSE:INFY"), "1m", 1);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(), "Cannot resolve Zerodha instrument_token for HOST");

  KiteRestIo broken = io();
  broken.make_client = [](int) -> Result<HttpClient> { return fail("bad proxy"); };
  auto no_client = fetch(row("NSE:408065"), "1m", 1, std::move(broken));
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error(), "bad proxy");
  // None of the three refusals may reach the server.
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(timeouts_.empty()) << "the credentials are checked before the client is built";

  // A binding naming the index wins over the row's own token.
  WatchlistSymbol bound = row("NSE:408065");
  bound.broker_bindings[BrokerType::zerodha] = {"", "NIFTY 50"};
  server_->script("GET", "/instruments/historical/256265/minute", {200, {}, candles(""), "application/json"});
  // The unknown interval "x" falls back to minute, which is why the reply is scripted on that
  // route.
  ASSERT_TRUE(fetch(bound, "x", 1));
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].path, "/instruments/historical/256265/minute");
}

TEST_F(KiteRest, TransportFailurePassesTheClientText) {
  KiteRestIo dead = io();
  // Nothing is expected to listen on this port, so the connection itself fails.
  dead.api_base = "http://127.0.0.1:1";
  auto bars = fetch(row("NSE:408065"), "1m", 1, std::move(dead));
  ASSERT_FALSE(bars);
  // The access token is "tok", so the error must not repeat it. The search is for a plain
  // substring, so even the word "token" in the client's text would fail this check.
  EXPECT_EQ(bars.error().find("tok"), std::string::npos) << bars.error();
}

TEST_F(KiteRest, InstrumentsDownload) {
  const std::string csv =
      "instrument_token,tradingsymbol,name,segment,exchange,instrument_type\n"
      "408065,INFY,INFOSYS,NSE,NSE,EQ\n256265,NIFTY 50,NIFTY 50,INDICES,NSE,EQ\n";
  // Replies of one route are served in order.
  server_->script("GET", "/instruments", {200, {}, csv, "text/csv"});
  server_->script("GET", "/instruments", {200, {}, csv, "text/csv"});
  server_->script("GET", "/instruments", {200, {}, "instrument_token\n", "text/csv"});
  server_->script("GET", "/instruments", {403, {}, "no", "text/plain"});

  auto rows = run_sync(kite_download_instruments(*runtime_, io(), credentials_, 0));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].broker_token, "NSE:408065");
  // The download gets 60 seconds, against 25 for a history window.
  EXPECT_EQ(timeouts_, (std::vector<int>{60}));
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].header("Authorization"), "token key:tok");
  EXPECT_EQ(server_->requests()[0].header("X-Kite-Version"), "3");

  // No key: no Authorization header; max_rows cuts the list.
  BrokerCredentials anonymous = credentials_;
  // The access token is still set, but without a key no header can be formed. This call takes the
  // second scripted reply.
  anonymous.api_key.clear();
  auto one = run_sync(kite_download_instruments(*runtime_, io(), anonymous, 1));
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->size(), 1u);
  EXPECT_EQ(server_->requests()[1].header("Authorization"), std::nullopt);

  // The third reply has a header and no rows. That is treated as a failure, so an empty list is
  // never returned as a good download.
  auto empty = run_sync(kite_download_instruments(*runtime_, io(), credentials_, 0));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Zerodha instruments master returned 0 parsed rows");

  // For this route the error is built from the HTTP status alone; the body "no" does not appear in
  // it.
  auto refused = run_sync(kite_download_instruments(*runtime_, io(), credentials_, 0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Zerodha instruments fetch failed (403 Forbidden)");
}

}  // namespace
}  // namespace tarvine
