/*
 * Fetches candles by planning all requests first, sending them in order and passing each reply to
 * a collector. The coroutine wraps this blocking work in a job for the runtime and supplies the
 * client and the current time. The first failure, whether in the plan, the transport or a reply,
 * ends the fetch with its error.
 */
#include "core/brokers/dhan/historical.h"

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/dhan/historical_requests.h"
#include "core/net/http_client.h"

namespace tarvine {

Result<std::vector<Bar>> dhan_fetch_historical_with(const HttpClient& client,
                                                    const std::string& rest_base,
                                                    const BrokerCredentials& credentials,
                                                    const WatchlistSymbol& row,
                                                    std::string_view interval,
                                                    std::uint32_t days, std::int64_t now) {
  auto plan = plan_dhan_historical(row, interval, days, now);
  if (!plan) return std::move(plan).take_error();
  const HttpHeaders headers{{"access-token", trim(credentials.access_token)},
                            {"client-id", trim(credentials.api_key)},
                            {"Content-Type", "application/json"}};
  // The collector keeps a reference to the plan, so the plan has to outlive it.
  DhanCandleCollector collector(*plan);
  for (const auto& request : plan->requests) {
    auto reply = client.perform(HttpRequest::post(rest_base + request.path, request.body, headers));
    // Returning here drops the bars of earlier windows too: the caller gets the whole span or an
    // error, not a part of it.
    if (!reply) return std::move(reply).take_error();
    if (auto status = collector.add_reply(reply->status, reply->body); !status) {
      return std::move(status).take_error();
    }
  }
  return collector.take_bars();
}

boost::asio::awaitable<Result<std::vector<Bar>>> dhan_fetch_historical(
    Runtime& runtime, DhanEndpoints endpoints, BrokerCredentials credentials, WatchlistSymbol row,
    std::string interval, std::uint32_t days) {
  // The lambda refers to the parameters held in this coroutine's frame, so the frame must last
  // until the job has finished. They are taken by value for that reason; only the runtime is the
  // caller's to keep alive.
  co_return co_await runtime.run_blocking([&]() -> Result<std::vector<Bar>> {
    // An unresolvable row fails before any client exists.
    if (!resolve_dhan_instrument(row.broker_token, row.amibroker_symbol)) {
      return fail(dhan_unresolved_instrument_error(row));
    }
    HttpClientOptions options;
    options.timeout_secs = 30;
    options.extra_ca_file = endpoints.extra_ca_file;
    auto client = HttpClient::create(std::move(options));
    if (!client) return std::move(client).take_error();
    return dhan_fetch_historical_with(*client, endpoints.rest_base, credentials, row, interval,
                                      days, ist::now_unix_secs());
  });
}

}  // namespace tarvine
