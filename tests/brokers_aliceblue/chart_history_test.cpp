// Chart history against the fake HTTP server on 127.0.0.1: the exact request,
// the error texts, resampling; and the contract-master download.
#include "core/brokers/aliceblue/chart_history.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/brokers/aliceblue/contract_download.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

// The odd 123 ms tail reappears in the expected "from" and "to" texts, which shows that the
// request keeps milliseconds and rounds nothing to whole seconds.
constexpr std::int64_t kNowMs = 1714640000123;
// A multiple of 300, so the first minute bar also opens a five-minute bucket and the resampled
// times can be written as k0915 and k0915 + 300.
constexpr std::int64_t k0915 = 1714621500;
const std::string kPath = "/open-api/od/ChartAPIService/api/chart/history";

// Each test gets its own runtime and server. The endpoints are aimed at whatever address that
// server reports, so every fetch stays on the local machine.
class AliceBlueRest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = Runtime::create(1, 2);
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_ = std::move(*runtime);
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    endpoints_.api_base = server_->base_url();
    credentials_.broker_type = BrokerType::aliceblue;
    // The blanks are deliberate: the expected header is "Bearer sess-token", so the fetch has to
    // trim the token first.
    credentials_.access_token = " sess-token ";
  }

  // Starts a server with no scripted replies and points the endpoints at it; without the second
  // step fetches would still go to the replaced server. A failed ASSERT here leaves only this
  // helper, and the calling test goes on.
  void restart_server() {
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    endpoints_.api_base = server_->base_url();
  }

  // Blocks until the coroutine ends and passes the fixed kNowMs as the clock, which is what lets
  // the tests compare the request body as exact text.
  Result<std::vector<Bar>> fetch(const WatchlistSymbol& row, const std::string& interval,
                                 std::uint32_t days = 2) {
    return run_sync(aliceblue_fetch_historical(*runtime_, endpoints_, credentials_, row, interval,
                                               days, kNowMs));
  }

  void reply(int status, std::string body) {
    server_->script("POST", kPath, {status, {}, std::move(body), "application/json"});
  }

  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<fakes::FakeHttpServer> server_;
  AliceBlueEndpoints endpoints_;
  BrokerCredentials credentials_;
};

WatchlistSymbol row(std::string token, std::string symbol, std::string type = "EQ") {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.instrument_type = std::move(type);
  r.enabled = true;
  return r;
}

// Bar i starts i minutes after k0915, opens at 10 + i and closes at 11 + i, with volume 1, so a
// merged bar's volume counts its minutes. High and low are left out, and the records must still be
// accepted.
std::string minutes_reply(int count) {
  nlohmann::json result = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    result.push_back({{"time", k0915 + i * 60}, {"open", 10 + i}, {"close", 11 + i}, {"volume", 1}});
  }
  return nlohmann::json{{"stat", "Ok"}, {"result", result}}.dump();
}

TEST_F(AliceBlueRest, ExactRequestAndResampling) {
  reply(200, minutes_reply(7));
  const auto bars = fetch(row("NSE|2885", "RELIANCE"), "5m");
  ASSERT_TRUE(bars) << bars.error();
  // Seven minutes fall into two buckets: minutes 0 to 4 close at 11 + 4 = 15 with volume 5, and
  // minutes 5 and 6 form a shorter bar that starts 300 seconds later.
  ASSERT_EQ(bars->size(), 2u);
  EXPECT_EQ((*bars)[0].time_secs, k0915);
  EXPECT_EQ((*bars)[0].close, 15.0);
  EXPECT_EQ((*bars)[0].volume, 5u);
  EXPECT_EQ((*bars)[1].time_secs, k0915 + 300);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kPath);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sess-token");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared as text, so key order and the quoted numbers matter. "from" is two days of 86,400,000
  // ms before now: 1714640000123 - 172800000 = 1714467200123. The "NSE|2885" token is split into
  // exchange and token.
  EXPECT_EQ(requests[0].body,
            R"({"exchange":"NSE","from":"1714467200123","resolution":"1","to":"1714640000123","token":"2885"})");
}

TEST_F(AliceBlueRest, ResolutionExchangeAndDays) {
  struct Case {
    WatchlistSymbol row;
    const char* interval;
    std::uint32_t days;
    const char* body;
    std::size_t bars;
  };
  // Days 0 and 1 give the same "from", one day back. An empty broker token is resolved from the
  // symbol NIFTY, and the type "Index" alone is enough to add "::index" to the exchange. The "3m"
  // row asks for resolution 1 and expects all seven minute bars unmerged.
  const Case cases[] = {
      {row("", "NIFTY"), "1D", 0,
       R"({"exchange":"NSE::index","from":"1714553600123","resolution":"D","to":"1714640000123","token":"26000"})", 7},
      {row("NSE:555", "X", "Index"), "1m", 1,
       R"({"exchange":"NSE::index","from":"1714553600123","resolution":"1","to":"1714640000123","token":"555"})", 7},
      {row("MCX:234230", "CRUDE", "FUT"), "3m", 1,
       R"({"exchange":"MCX","from":"1714553600123","resolution":"1","to":"1714640000123","token":"234230"})", 7},
  };
  // Scripted once for three fetches, so the loop relies on the fake server giving the same reply
  // again.
  reply(200, minutes_reply(7));
  for (const auto& c : cases) {
    // Without this the recorded requests would add up, and the check for exactly one would fail
    // from the second case on.
    server_->clear_requests();
    const auto bars = fetch(c.row, c.interval, c.days);
    ASSERT_TRUE(bars) << bars.error();
    EXPECT_EQ(bars->size(), c.bars) << c.interval;
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST_F(AliceBlueRest, ErrorTexts) {
  struct Case {
    int status;
    const char* body;
    const char* error;  // "" : an empty list
  };
  // Status 401 wins over an "Ok" body, while 500 with "Ok" still yields its bar. The "Data Not
  // Available" refusal counts as an empty history. A non-text "emsg" leaves the error text blank
  // and does not fall back on "message". A bare array is not searched for bars, although the same
  // record inside "result" is accepted.
  const Case cases[] = {
      {401, R"({"stat":"Ok"})", "AliceBlue session expired (HTTP 401)"},
      {200, R"({"stat":"NOT_OK","emsg":"Data Not Available At Market Time"})", ""},
      {200, R"({"status":"error","message":"Invalid token"})", "AliceBlue chart history: Invalid token"},
      {200, R"({"stat":"Not Ok","emsg":5,"message":"x"})", "AliceBlue chart history: "},
      {500, R"({"stat":"Ok","result":[{"Time":1714621500,"Open":1}]})", nullptr},
      {200, "<html>", ""},
      {200, R"([{"Time":1714621500,"Open":1}])", ""},
  };
  for (const auto& c : cases) {
    restart_server();  // one scripted reply per case
    reply(c.status, c.body);
    const auto bars = fetch(row("NSE:2885", "RELIANCE"), "1m");
    // A null error stands for exactly one bar. It has to be tested first, because building a
    // std::string from a null pointer is undefined.
    if (c.error == nullptr) {
      ASSERT_TRUE(bars) << bars.error();
      EXPECT_EQ(bars->size(), 1u);
    } else if (std::string(c.error).empty()) {
      ASSERT_TRUE(bars) << c.body << ": " << bars.error();
      EXPECT_TRUE(bars->empty()) << c.body;
    } else {
      ASSERT_FALSE(bars) << c.body;
      EXPECT_EQ(bars.error(), c.error);
    }
  }
}

TEST_F(AliceBlueRest, FailuresBeforeAnyRequest) {
  credentials_.access_token = "  ";
  auto bars = fetch(row("NSE:2885", "RELIANCE"), "1m");
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "AliceBlue Access Token is empty");
  credentials_.access_token = "t";
  bars = fetch(row("XYZ:1", "NOPE"), "1m");
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error(), "Could not resolve AliceBlue exchange:token for 'XYZ:1'");
  // Checked before the endpoint changes: both the blank token and the unknown exchange must be
  // caught without any traffic.
  EXPECT_TRUE(server_->requests().empty());

  // Token and symbol are now good, so this fetch gets as far as connecting and fails there.
  endpoints_.api_base = "http://127.0.0.1:1";
  bars = fetch(row("NSE:2885", "RELIANCE"), "1m");
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().find("sess-token"), std::string::npos);
}

TEST_F(AliceBlueRest, ContractMasterDownload) {
  const std::string header = "Exch,Token,Symbol,Trading Symbol\n";
  server_->script("GET", "/V2/INDICES.csv", {200, {}, header + "NSE,26000,Nifty 50\n"});
  server_->script("GET", "/V2/NSE.csv", {200, {}, header + "NSE,26000,NIFTY,NIFTY\nNSE,2885,RELIANCE,RELIANCE-EQ\n"});
  // The body holds three usable rows, yet none may show up: a file that comes with status 500 is
  // dropped whole.
  server_->script("GET", "/V2/NFO.csv", {500, {}, header + "NFO,1,A,B\nNFO,2,A,B\nNFO,3,A,B\n"});
  server_->script("GET", "/V2/BSE.csv", {200, {}, std::string(30, ' ') + "x"});  // 31 bytes: read
  // Trimmed, the text is 17 characters of header, a line break and 12 of data, 30 in all. Its row
  // is missing from the expected tokens.
  server_->script("GET", "/V2/MCX.csv", {200, {}, "  Exch,Token,Symbol\nMCX,12345,AB  "});  // 30 bytes trimmed
  server_->script("GET", "/V2/CDS.csv", {200, {}, header + "CDS,7,USDINR,USDINR24MAYFUT\n"});
  const std::string base = server_->base_url() + "/V2";
  auto all = run_sync(download_aliceblue_contracts(*runtime_, base, 0));
  ASSERT_TRUE(all) << all.error();
  std::vector<std::string> tokens;
  for (const auto& r : all->rows) tokens.push_back(r.broker_token);
  // NSE:26000 appears once although INDICES and NSE both list it, so the duplicate check spans the
  // files.
  EXPECT_EQ(tokens, (std::vector<std::string>{"NSE:26000", "NSE:2885", "CDS:7"}));
  // Files that fail do not clear this flag; in the limited run below, reaching the row limit does.
  EXPECT_TRUE(all->complete);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[7].path, "/V2/BCD.csv");
  EXPECT_EQ(requests[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tarvine-AmiBroker-Feeder/1.0");

  // With a limit of 2, INDICES gives NSE:26000, and the NSE file repeats it before adding
  // NSE:2885. The repeat does not count, so the second file is needed and the third is not
  // requested.
  server_->clear_requests();
  auto limited = run_sync(download_aliceblue_contracts(*runtime_, base, 2));
  ASSERT_TRUE(limited) << limited.error();
  EXPECT_EQ(limited->rows.size(), 2u);
  EXPECT_FALSE(limited->complete);
  EXPECT_EQ(server_->requests().size(), 2u);  // stops after NSE

  // Nothing is scripted under this path, so no file arrives at all. Only then is the download an
  // error; the first run succeeded with some files failing.
  auto none = run_sync(download_aliceblue_contracts(*runtime_, server_->base_url() + "/nothing", 0));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Failed to download AliceBlue V2 contract masters from " +
                              server_->base_url() + "/nothing");
}

}  // namespace
}  // namespace tarvine
