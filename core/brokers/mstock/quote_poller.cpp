#include "core/brokers/mstock/quote_poller.h"

#include <memory>
#include <optional>

#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "core/base/ist.h"
#include "core/brokers/mstock/quote_requests.h"
#include "core/runtime/blocking.h"
#include "core/runtime/sleep.h"

namespace tarvine {

namespace {

constexpr std::chrono::seconds kPollPause{1};

// The poller's client and the one thread its blocking requests run on, kept
// for the poller's whole life.
struct QuoteClient {
  QuoteClient(const MstockEndpoints& endpoints, std::chrono::seconds timeout) {
    HttpClientOptions options;
    options.timeout_secs = static_cast<int>(timeout.count());
    options.extra_ca_file = endpoints.extra_ca_file;
    auto built = HttpClient::create(options);
    if (!built) built = HttpClient::create(HttpClientOptions{});
    if (built) client.emplace(std::move(*built));
  }
  std::optional<HttpClient> client;
  // Declared last so it is joined first: a request still running at tear-down
  // finishes while the client it uses is alive.
  boost::asio::thread_pool pool{1};
};

}  // namespace

boost::asio::awaitable<void> run_mstock_quote_poller_with(MstockPollerIo io,
                                                          BrokerCredentials credentials,
                                                          std::vector<WatchlistSymbol> rows,
                                                          StopFlag stop, Sender<LiveTick> ticks,
                                                          Sender<StreamStatus> statuses,
                                                          Sender<std::string> log) {
  const MstockQuotePlan plan = build_mstock_quote_plan(rows);
  // Built once: every cycle sends the same request.
  const HttpRequest request =
      mstock_quote_request(io.api_base, credentials, mstock_quote_body(plan.exchange_tokens));
  statuses.send(StreamStatus::connected());
  log.send(fmt::format("[mStock] Started REST quote poller for {} tokens (1s interval)...",
                       plan.token_symbols.size()));
  while (!is_raised(stop)) {
    HttpRequest copy = request;
    auto reply = co_await io.send(std::move(copy));
    if (reply) {
      // The HTTP status is not looked at: an error body simply has no quotes.
      if (auto quotes = parse_mstock_quote_reply(reply->body)) {
        for (auto& tick : mstock_quote_ticks(*quotes, plan.token_symbols, io.now())) {
          ticks.send(std::move(tick));
        }
      }
    }
    co_await io.sleep(kPollPause);
  }
  statuses.send(StreamStatus::offline());
}

MstockPollerIo mstock_poller_io(const MstockEndpoints& endpoints, std::chrono::seconds quote_timeout) {
  MstockPollerIo io;
  io.api_base = endpoints.api_base;
  auto http = std::make_shared<QuoteClient>(endpoints, quote_timeout);
  io.send = [http](HttpRequest request) -> boost::asio::awaitable<Result<HttpResponse>> {
    if (!http->client) co_return fail("HTTP client unavailable");
    // The job holds no share of `http`: it must never be the last owner, whose
    // release on the pool's own thread would join that thread.
    auto job = [client = &*http->client, request = std::move(request)]() {
      return client->perform(request);
    };
    co_return co_await detail::run_on_pool(http->pool.get_executor(), std::move(job));
  };
  io.sleep = [](std::chrono::seconds delay) { return sleep_for(delay); };
  io.now = [] { return ist::now_unix_secs(); };
  return io;
}

boost::asio::awaitable<void> run_mstock_quote_poller(BrokerCredentials credentials,
                                                     std::vector<WatchlistSymbol> rows,
                                                     StopFlag stop, Sender<LiveTick> ticks,
                                                     Sender<StreamStatus> statuses,
                                                     Sender<std::string> log,
                                                     MstockEndpoints endpoints) {
  co_await run_mstock_quote_poller_with(mstock_poller_io(endpoints), std::move(credentials),
                                        std::move(rows), std::move(stop), std::move(ticks),
                                        std::move(statuses), std::move(log));
}

}  // namespace tarvine
