#include "core/brokers/mstock/quote_poller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/runtime/runtime.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

using namespace std::chrono_literals;

WatchlistSymbol row(std::string token, std::string ticker, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(ticker);
  r.enabled = enabled;
  return r;
}

BrokerCredentials credentials() {
  BrokerCredentials c;
  c.broker_type = BrokerType::mstock;
  c.access_token = " secret-access-token ";
  c.api_secret = " private-key ";
  return c;
}

HttpResponse reply(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

template <class T>
std::vector<T> drain(Receiver<T>& receiver) {
  std::vector<T> out;
  while (auto item = receiver.try_recv()) out.push_back(std::move(*item));
  return out;
}

// Scripted replies (the last repeats), every request and pause recorded,
// the stop flag raised at a chosen pause.
struct ScriptedIo {
  std::vector<Result<HttpResponse>> replies;
  std::vector<HttpRequest> requests;
  std::vector<std::chrono::seconds> pauses;
  std::size_t clock_reads = 0;
  std::size_t stop_at_pause = 0;  // 0: never
  StopFlag stop = make_stop_flag();

  MstockPollerIo io() {
    MstockPollerIo io;
    io.api_base = "https://mstock.test/openapi/typeb";
    io.send = [this](HttpRequest request) -> boost::asio::awaitable<Result<HttpResponse>> {
      requests.push_back(std::move(request));
      co_return replies.at(std::min(requests.size(), replies.size()) - 1);
    };
    io.sleep = [this](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
      pauses.push_back(delay);
      if (pauses.size() == stop_at_pause) raise(stop);
      co_return;
    };
    io.now = [this] { return std::int64_t{1704167130} + static_cast<std::int64_t>(clock_reads++); };
    return io;
  }
};

struct Channels {
  std::pair<Sender<LiveTick>, Receiver<LiveTick>> ticks = make_channel<LiveTick>();
  std::pair<Sender<StreamStatus>, Receiver<StreamStatus>> statuses = make_channel<StreamStatus>();
  std::pair<Sender<std::string>, Receiver<std::string>> log = make_channel<std::string>();
};

void run(ScriptedIo& scripted, std::vector<WatchlistSymbol> rows, Channels& channels) {
  run_sync(run_mstock_quote_poller_with(scripted.io(), credentials(), std::move(rows),
                                        scripted.stop, channels.ticks.first,
                                        channels.statuses.first, channels.log.first));
}

TEST(MstockQuotePoller, PollsUntilStoppedAndPassesBadRepliesOverQuietly) {
  ScriptedIo scripted;
  scripted.replies = {
      reply(200, R"({"data":{"fetched":[{"symbolToken":"2885","ltp":"1412.5"},)"
                 R"({"symboltoken":"1333","ltp":1650},{"symbolToken":"999","ltp":5},)"
                 R"({"symbolToken":"1333","ltp":0}]}})"),
      fail("Connection refused"),
      reply(401, R"({"status":"error","message":"Invalid token"})"),
      reply(200, "<html>busy</html>"),
      reply(500, R"({"data":{"fetched":[{"symbolToken":"2885","ltp":1413}]}})"),
  };
  scripted.stop_at_pause = 5;
  Channels channels;
  run(scripted, {row("NSE:2885", "RELIANCE"), row("NSE:1333", "HDFCBANK"),
                 row("NFO:43210", "NIFTY_OFF", false)},
      channels);

  // One request per cycle, the same every time; the stop flag raised during
  // the fifth pause ends the poller before a sixth.
  ASSERT_EQ(scripted.requests.size(), 5u);
  for (const auto& request : scripted.requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://mstock.test/openapi/typeb/instruments/quote");
    const HttpHeaders headers = {{"X-Mirae-Version", "1"},
                                 {"Authorization", "Bearer secret-access-token"},
                                 {"X-PrivateKey", "private-key"},
                                 {"Content-Type", "application/json"}};
    EXPECT_EQ(request.headers, headers);
    EXPECT_EQ(request.body, R"({"exchangeTokens":{"NSE":["2885","1333"]},"mode":"LTP"})");
  }
  EXPECT_EQ(scripted.pauses, std::vector<std::chrono::seconds>(5, 1s));

  const auto ticks = drain(channels.ticks.second);
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks[0].symbol, "RELIANCE");
  EXPECT_EQ(ticks[0].last_price, 1412.5);
  EXPECT_EQ(ticks[1].symbol, "HDFCBANK");
  EXPECT_EQ(ticks[1].broker_key, "1333");
  EXPECT_EQ(ticks[2].symbol, "999");  // asked for by no row: the token stands in
  // One clock read per readable reply, shared by its ticks.
  EXPECT_EQ(ticks[0].time_secs, 1704167130);
  EXPECT_EQ(ticks[2].time_secs, 1704167130);
  EXPECT_EQ(ticks[3].time_secs, 1704167131);
  EXPECT_EQ(ticks[3].close, 1413.0);  // the HTTP status is not looked at
  EXPECT_EQ(scripted.clock_reads, 2u);

  EXPECT_EQ(drain(channels.statuses.second),
            (std::vector<StreamStatus>{StreamStatus::connected(), StreamStatus::offline()}));
  const auto lines = drain(channels.log.second);
  ASSERT_EQ(lines, std::vector<std::string>{
                       "[mStock] Started REST quote poller for 2 tokens (1s interval)..."});
}

TEST(MstockQuotePoller, NoEnabledRowStillPolls) {
  ScriptedIo scripted;
  scripted.replies = {reply(200, R"({"data":{"fetched":[]}})")};
  scripted.stop_at_pause = 3;
  Channels channels;
  run(scripted, {row("NSE:2885", "RELIANCE", false)}, channels);
  ASSERT_EQ(scripted.requests.size(), 3u);
  EXPECT_EQ(scripted.requests[0].body, R"({"exchangeTokens":{},"mode":"LTP"})");
  EXPECT_EQ(drain(channels.log.second),
            std::vector<std::string>{"[mStock] Started REST quote poller for 0 tokens (1s interval)..."});
  EXPECT_TRUE(drain(channels.ticks.second).empty());
}

TEST(MstockQuotePoller, RaisedFlagBeforeStartSendsNoRequest) {
  ScriptedIo scripted;
  scripted.replies = {reply(200, "{}")};
  raise(scripted.stop);
  Channels channels;
  run(scripted, {row("NSE:2885", "RELIANCE")}, channels);
  EXPECT_TRUE(scripted.requests.empty());
  EXPECT_TRUE(scripted.pauses.empty());
  EXPECT_EQ(drain(channels.statuses.second),
            (std::vector<StreamStatus>{StreamStatus::connected(), StreamStatus::offline()}));
}

TEST(MstockQuotePoller, ClosedChannelsDoNotStopPolling) {
  ScriptedIo scripted;
  scripted.replies = {reply(200, R"({"data":{"fetched":[{"symbolToken":"2885","ltp":1}]}})")};
  scripted.stop_at_pause = 2;
  auto [ticks, tick_rx] = make_channel<LiveTick>();
  auto [statuses, status_rx] = make_channel<StreamStatus>();
  auto [log, log_rx] = make_channel<std::string>();
  { auto gone = std::move(tick_rx); }
  { auto gone = std::move(status_rx); }
  { auto gone = std::move(log_rx); }
  run_sync(run_mstock_quote_poller_with(scripted.io(), credentials(), {row("NSE:2885", "R")},
                                        scripted.stop, ticks, statuses, log));
  EXPECT_EQ(scripted.requests.size(), 2u);
}

// The production client against a fake mStock on 127.0.0.1, with the pause
// replaced so the test does not wait.
TEST(MstockQuotePoller, RealClientSendsTheQuoteRequest) {
  auto server = fakes::FakeHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string path = "/openapi/typeb/instruments/quote";
  (*server)->script("GET", path,
                    {200, {}, R"({"status":"success","data":{"fetched":[{"symbolToken":"2885","ltp":"1412.5"}]}})",
                     "application/json"});
  (*server)->script("GET", path, {401, {}, R"({"status":"error","message":"Unauthorized"})",
                                  "application/json"});

  MstockEndpoints endpoints;
  endpoints.api_base = (*server)->base_url() + "/openapi/typeb";
  MstockPollerIo io = mstock_poller_io(endpoints);
  StopFlag stop = make_stop_flag();
  std::size_t pauses = 0;
  io.sleep = [&](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
    EXPECT_EQ(delay, 1s);
    if (++pauses == 2) raise(stop);
    co_return;
  };
  Channels channels;
  run_sync(run_mstock_quote_poller_with(std::move(io), credentials(), {row("NSE:2885", "RELIANCE")},
                                        stop, channels.ticks.first, channels.statuses.first,
                                        channels.log.first));

  const auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, path);
    EXPECT_EQ(request.header("X-Mirae-Version"), "1");
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-access-token");
    EXPECT_EQ(request.header("X-PrivateKey"), "private-key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The JSON body rides on the GET. The fake does not keep GET bodies, so
    // its length stands in for it (the exact text is checked with scripted I/O).
    EXPECT_EQ(request.header("Content-Length"),
              std::to_string(std::string(R"({"exchangeTokens":{"NSE":["2885"]},"mode":"LTP"})").size()));
  }
  const auto ticks = drain(channels.ticks.second);
  ASSERT_EQ(ticks.size(), 1u);  // the 401 reply gives none
  EXPECT_EQ(ticks[0].symbol, "RELIANCE");
  EXPECT_EQ(ticks[0].source, "mstock_rest");
  EXPECT_EQ(ticks[0].last_price, 1412.5);
  EXPECT_EQ(drain(channels.statuses.second),
            (std::vector<StreamStatus>{StreamStatus::connected(), StreamStatus::offline()}));
  for (const auto& line : drain(channels.log.second)) {
    EXPECT_EQ(line.find("secret-access-token"), std::string::npos);
    EXPECT_EQ(line.find("private-key"), std::string::npos);
  }
}

TEST(MstockQuotePoller, RefusedConnectionIsSilent) {
  auto server = fakes::FakeHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  MstockEndpoints endpoints;
  endpoints.api_base = (*server)->base_url() + "/openapi/typeb";
  (*server)->stop();  // nothing listens any more

  MstockPollerIo io = mstock_poller_io(endpoints);
  StopFlag stop = make_stop_flag();
  io.sleep = [&](std::chrono::seconds) -> boost::asio::awaitable<void> {
    raise(stop);
    co_return;
  };
  Channels channels;
  run_sync(run_mstock_quote_poller_with(std::move(io), credentials(), {row("NSE:2885", "R")}, stop,
                                        channels.ticks.first, channels.statuses.first,
                                        channels.log.first));
  EXPECT_TRUE(drain(channels.ticks.second).empty());
  EXPECT_EQ(drain(channels.log.second).size(), 1u);  // only the start line
  EXPECT_EQ(drain(channels.statuses.second),
            (std::vector<StreamStatus>{StreamStatus::connected(), StreamStatus::offline()}));
}

}  // namespace
}  // namespace tarvine
