// Kotak Neo history: date windows, candle rows, the exact requests through
// the CONNECT proxy to the fake HTTPS server, and the error texts.
#include <gtest/gtest.h>

#include "core/brokers/kotak/kotak_history.h"
#include "tests/fakes/connect_proxy.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/test_ca.h"

namespace tarvine {
namespace {

// A fixed clock, noon India time on 1 March 2024, keeps the requested date windows the same on
// every run. The day follows a leap day, so the date arithmetic has to cross 29 February.
const std::int64_t kNow = *ist::from_ist(ist::CivilDate{2024, 3, 1}, 12, 0, 0);

WatchlistSymbol row(std::string token, std::string symbol) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.enabled = true;
  return r;
}

TEST(KotakHistory, Windows) {
  using W = KotakHistoryWindow;
  const ist::CivilDate today{2024, 3, 1};
  // 100 days before 1 March 2024 is 22 November 2023. Both ends of a window count, so 30 days run
  // from 22 November to 21 December, and the next window starts the day after. The last one is cut
  // at today and holds just 11 days.
  EXPECT_EQ(kotak_history_windows(today, 100, 30),
            (std::vector<W>{{{2023, 11, 22}, {2023, 12, 21}},
                            {{2023, 12, 22}, {2024, 1, 20}},
                            {{2024, 1, 21}, {2024, 2, 19}},
                            {{2024, 2, 20}, {2024, 3, 1}}}));
  EXPECT_EQ(kotak_history_windows(today, 100, 180), (std::vector<W>{{{2023, 11, 22}, {2024, 3, 1}}}));
  // Zero days back is raised to one, so the window still covers yesterday and today.
  EXPECT_EQ(kotak_history_windows(today, 0, 30), (std::vector<W>{{{2024, 2, 29}, {2024, 3, 1}}}));
  const auto capped = kotak_history_windows(today, 1000, 180);
  ASSERT_FALSE(capped.empty());
  // 1000 days are cut to 730. With both ends counted that is 731 dates, one set of 180 more than
  // four windows can hold, hence five.
  EXPECT_EQ(capped.front().from, ist::add_days(today, -730));
  EXPECT_EQ(capped.back().to, today);
  EXPECT_EQ(capped.size(), 5u);
}

// Index numbers are replaced by names only within the cash segments. The same 26000 under nse_fo
// stays a number, as does a cash token that is not in the table.
TEST(KotakHistory, NamedIndices) {
  EXPECT_EQ(kotak_neosymbol("nse_cm", "26000"), "nse_cm|Nifty 50");
  EXPECT_EQ(kotak_neosymbol("nse_cm", "26074"), "nse_cm|NIFTY MID SELECT");
  EXPECT_EQ(kotak_neosymbol("bse_cm", "12"), "bse_cm|BANKEX");
  EXPECT_EQ(kotak_neosymbol("nse_fo", "26000"), "nse_fo|26000");
  EXPECT_EQ(kotak_neosymbol("nse_cm", "11536"), "nse_cm|11536");
}

TEST(KotakHistory, CandleTimes) {
  const std::int64_t t = 1'704'167'100;  // 2024-01-02 09:15:00 India time
  // Numbers and numeric text may be seconds or milliseconds, and fractions are cut off, not
  // rounded: 1704167100999.9 still gives t. Date text without an offset is India time, while 03:45
  // with Z is 5:30 earlier on the clock and so the same moment. Zero, negative values and
  // impossible dates give no time.
  const struct {
    const char* json;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"1704167100", t},
      {"1704167100000", t},
      {"1704167100999.9", t},
      {"1704167100.7", t},
      {R"(" 1704167100 ")", t},
      {R"("+1704167100000")", t},
      {R"("2024-01-02 09:15:00")", t},
      {R"("2024-01-02T09:15:00")", t},
      {R"("2024-01-02T09:15:00+05:30")", t},
      {R"("2024-01-02T03:45:00Z")", t},
      {R"("2024-01-02T09:15:00+0530")", t},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {R"("-5")", std::nullopt},
      {R"("yesterday")", std::nullopt},
      {"null", std::nullopt},
      {"99999999999999999999", std::nullopt},  // past the calendar once read as milliseconds
      {R"("2024-02-30 09:15:00")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kotak_candle_time(nlohmann::json::parse(c.json)), c.expected) << c.json;
}

TEST(KotakHistory, CandleRows) {
  // Keyed by bar time, so replies can be merged in any order: bars come out sorted, and a later
  // one with the same time replaces the earlier.
  std::map<std::int64_t, Bar> bars;
  HttpResponse r{200, {}, R"({"data":[["2024-01-02 09:15:00",100,101,99,100.5,1000,5],
      [1704167160000,7,null,null,null],[1704167220,1,2,3],["bad",1,1,1,1],
      [1704167280,1,2,0.5,1.5,-3,2.5],"x"]})"};
  read_kotak_candles(r, bars);
  // Three of the six entries survive. The row with only four values, the one with an unreadable
  // time and the plain string are skipped without harming their neighbours.
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars.at(1704167100), (Bar{1704167100, 100, 101, 99, 100.5, 1000, 5, 20240102, 91500}));
  // Null prices take the open, here 7, and missing amounts become 0. The time was given in
  // milliseconds.
  EXPECT_EQ(bars.at(1704167160), (Bar{1704167160, 7, 7, 7, 7, 0, 0, 20240102, 91600}));
  // The negative volume and the fractional last value both turn into 0, but the bar itself is
  // kept.
  EXPECT_EQ(bars.at(1704167280), (Bar{1704167280, 1, 2, 0.5, 1.5, 0, 0, 20240102, 91800}));

  // Other shapes, a replacement of the same time, and replies that add nothing.
  read_kotak_candles({200, {}, R"({"data":{"candles":[[1704167100,9,9,9,9]]}})"}, bars);
  // The candles may sit directly in data, in data.candles or at the top level. This one has the
  // time of an existing bar and takes its place, so the open goes from 100 to 9.
  EXPECT_EQ(bars.at(1704167100).open, 9);
  read_kotak_candles({200, {}, R"({"candles":[[1704171600,3,3,3,3]]})"}, bars);
  EXPECT_EQ(bars.count(1704171600), 1u);
  const std::size_t before = bars.size();
  // The candle in this body is well formed; the 401 status alone keeps it out.
  read_kotak_candles({401, {}, R"({"data":[[1704200000,1,1,1,1]]})"}, bars);
  read_kotak_candles({200, {}, "<html>"}, bars);
  read_kotak_candles({200, {}, R"({"data":"none"})"}, bars);
  EXPECT_EQ(bars.size(), before);
}

// Sends real TLS requests through a local CONNECT proxy to a local server, so the tests see both
// the tunnel and the request inside it.
class KotakHistoryFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = fakes::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::move(*ca);
    // The CA has to exist first because the server is started from it. The credentials are filled
    // in last, since they need the server's and the proxy's addresses.
    auto server = fakes::FakeHttpServer::start_tls(*ca_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto proxy = fakes::ConnectProxy::start();
    ASSERT_TRUE(proxy) << proxy.error();
    proxy_ = std::move(*proxy);
    // Without this the client would have no reason to accept the test CA, and the TLS handshake
    // would fail.
    net_.extra_ca_file = ca_->ca_cert_file().string();
    // Forbids going around the proxy, so a blank proxy address has to end in an error instead of a
    // direct connection.
    net_.allow_direct = [] { return false; };
    credentials_.broker_type = BrokerType::kotak;
    credentials_.api_key = " ckey ";
    // The blanks and the extra slashes check the clean-up: if they were kept, the recorded paths
    // would not match.
    credentials_.base_url = " " + server_->base_url() + "// ";
    credentials_.proxy_url = proxy_->url();
  }

  std::unique_ptr<fakes::TestCa> ca_;
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<fakes::ConnectProxy> proxy_;
  KotakNetOptions net_;
  BrokerCredentials credentials_;
};

TEST_F(KotakHistoryFetch, WindowsThroughTheProxy) {
  const std::string path = "/market-data/1.0/historical/details";
  // Four replies to one path, used up in order, one for each window. The 401 and the unreadable
  // body add nothing but don't stop the run. The first and third replies carry the same bar time,
  // 1704167100, so the later prices win and a single bar is left.
  server_->script("GET", path, {200, {}, R"({"data":[["2024-01-02 09:15:00",1,2,0.5,1.5,10]]})", "application/json"});
  server_->script("GET", path, {401, {}, R"({"data":[[1704200000,1,1,1,1]]})", "application/json"});
  server_->script("GET", path, {200, {}, R"({"data":{"candles":[[1704167100,5,6,4,5.5,20]]}})", "application/json"});
  server_->script("GET", path, {200, {}, "not json"});

  // The empty token makes the code work from the symbol, and NIFTY leads to the named cash index.
  // The padded 1M becomes 1min, for which 100 days are split into windows of 30.
  auto bars = fetch_kotak_history_blocking(credentials_, row("", "NIFTY"), " 1M ", 100, kNow, net_);
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(*bars, (std::vector<Bar>{{1704167100, 5, 6, 4, 5.5, 20, 0, 20240102, 91500}}));

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* from[] = {"2023-11-22", "2023-12-22", "2024-01-21", "2024-02-20"};
  const char* to[] = {"2023-12-21", "2024-01-20", "2024-02-19", "2024-03-01"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.path, path);
    // Parameters in this order, form-encoded.
    EXPECT_EQ(r.target, path + "?neosymbol=nse_cm%7CNifty+50&fromdate=" + from[i] + "&todate=" + to[i] +
                            "&interval=1min");
    // The header carries just the trimmed key, with no scheme word before it.
    EXPECT_EQ(r.header("Authorization"), "ckey");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  }
  const auto tunnels = proxy_->requests();
  // The number of tunnels is left open; what matters is that there was one and that it led to the
  // server's host and port.
  ASSERT_FALSE(tunnels.empty());
  EXPECT_EQ(tunnels[0].target, "127.0.0.1:" + std::to_string(server_->port()));
}

TEST_F(KotakHistoryFetch, ErrorsBeforeAnyRequest) {
  BrokerCredentials no_base = credentials_;
  // Slashes and blanks alone trim down to nothing, which counts as a missing session just like a
  // blank key.
  no_base.base_url = " /// ";
  BrokerCredentials no_key = credentials_;
  no_key.api_key = "  ";
  BrokerCredentials no_proxy = credentials_;
  no_proxy.proxy_url = "  ";
  // Each case breaks one thing and leaves the rest valid. The MCX and CDS rows also show that a
  // token's prefix may end in a colon or a pipe and may be lower case, and that it is mapped to a
  // segment name before the refusal.
  const struct {
    BrokerCredentials credentials;
    WatchlistSymbol row;
    std::string error;
  } cases[] = {
      {no_base, row("nse_cm:11536", "TCS"), std::string(kKotakHistoryMissingSession)},
      {no_key, row("nse_cm:11536", "TCS"), std::string(kKotakHistoryMissingSession)},
      {credentials_, row("XYZ:1", "ODD"), "Unsupported Kotak token 'XYZ:1'"},
      {credentials_, row("MCX:229000", "CRUDEOIL-I"),
       "Kotak Neo Historical API does not support mcx_fo (CRUDEOIL-I); switch to DhanHQ/FYERS/Upstox for "
       "MCX/CDS backfill"},
      {credentials_, row("cds|1234", "USDINR"),
       "Kotak Neo Historical API does not support cde_fo (USDINR); switch to DhanHQ/FYERS/Upstox for "
       "MCX/CDS backfill"},
      {no_proxy, row("nse_cm:11536", "TCS"), kKotakProxyRequiredText},
  };
  for (const auto& c : cases) {
    auto bars = fetch_kotak_history_blocking(c.credentials, c.row, "D", 10, kNow, net_);
    ASSERT_FALSE(bars);
    EXPECT_EQ(bars.error(), c.error);
  }
  // Shows that every refusal above was decided locally, without even opening a tunnel.
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(proxy_->requests().empty());
}

TEST_F(KotakHistoryFetch, UnreachableServerFailsWithTheClientText) {
  // Only the server is stopped. The proxy still answers, so the failure happens when it tries to
  // reach the target.
  server_->stop();
  auto bars = fetch_kotak_history_blocking(credentials_, row("nse_fo:35001", "NIFTY-I"), "D", 10, kNow, net_);
  ASSERT_FALSE(bars);
  EXPECT_FALSE(bars.error().empty());
  // Error texts can end up in front of a user or in a log, so the consumer key must not appear in
  // them.
  EXPECT_EQ(bars.error().find("ckey"), std::string::npos);
}

// Runs the same fetch through its asynchronous entry point, with run_sync waiting for the result.
// The 30 days go out as a single request, since weekly bars aren't split as finely as minute bars.
TEST_F(KotakHistoryFetch, OnTheRuntimePool) {
  server_->script("GET", "/market-data/1.0/historical/details",
                  {200, {}, R"({"data":[[1704167100,1,1,1,1]]})", "application/json"});
  auto runtime = Runtime::create(1, 2);
  ASSERT_TRUE(runtime) << runtime.error();
  auto bars = run_sync(fetch_kotak_history(**runtime, credentials_, row("BSE_EQ:500325", "RELIANCE"), "week",
                                           30, kNow, net_));
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(bars->size(), 1u);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // BSE_EQ becomes the bse_cm segment. The number isn't a named index, so it is passed on
  // unchanged.
  EXPECT_EQ(requests[0].query_param("neosymbol"), "bse_cm|500325");
  EXPECT_EQ(requests[0].query_param("interval"), "W");
}

}  // namespace
}  // namespace tarvine
