/*
 * Fetches the candles of one watchlist row: the ticker is resolved, the request built and sent,
 * and the reply parsed with the same `now` that ended the requested span. The coroutine wraps this
 * blocking path, giving it a client of its own and running it through run_blocking.
 */
#include "core/brokers/fyers/history.h"

#include "core/brokers/fyers/history_requests.h"
#include "core/brokers/fyers/symbols.h"
#include "core/net/http_client.h"

namespace tarvine {

Result<std::vector<Bar>> fyers_fetch_historical_with(const HttpClient& client,
                                                     std::string_view data_base,
                                                     const BrokerCredentials& credentials,
                                                     const WatchlistSymbol& row,
                                                     std::string_view interval,
                                                     std::uint32_t days, std::int64_t now) {
  const std::string ticker = resolve_fyers_symbol(row.broker_token, row.broker_symbol);
  auto reply =
      client.perform(fyers_history_request(data_base, credentials, ticker, interval, days, now));
  if (!reply) return std::move(reply).take_error();
  // The status field inside the body decides between success and error, so an HTTP error reply
  // with a JSON body still yields its message.
  return parse_fyers_history_reply(ticker, reply->body, now);
}

boost::asio::awaitable<Result<std::vector<Bar>>> fyers_fetch_historical(
    Runtime& runtime, FyersEndpoints endpoints, BrokerCredentials credentials, WatchlistSymbol row,
    std::string interval, std::uint32_t days, std::int64_t now) {
  // The job refers to the coroutine's parameters; those it reads are taken by value, so they live
  // in the frame while it runs.
  auto job = [&]() -> Result<std::vector<Bar>> {
    HttpClientOptions options;
    options.timeout_secs = 30;
    options.extra_ca_file = endpoints.extra_ca_file;
    auto client = HttpClient::create(std::move(options));
    if (!client) return std::move(client).take_error();
    return fyers_fetch_historical_with(*client, endpoints.data_base, credentials, row, interval,
                                       days, now);
  };
  co_return co_await runtime.run_blocking(std::move(job));
}

}  // namespace tarvine
