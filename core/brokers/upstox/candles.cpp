/*
 * Runs a candle fetch as a chain of coroutines, one HTTP request at a time over a single client.
 * Token, plan and client are checked in that order, so a failure in one of them returns before a
 * request is sent. Replies become bars in upstox_candle_reply and collect in one
 * UpstoxCandleMerge, whose finish settles on bars or an error.
 */
#include "core/brokers/upstox/candles.h"

#include "core/base/text.h"
#include "core/brokers/upstox/candle_requests.h"
#include "core/net/http_client.h"

namespace tarvine {

boost::asio::awaitable<Result<std::vector<Bar>>> upstox_get_json(Runtime& runtime,
                                                                 const HttpClient& client,
                                                                 std::string url,
                                                                 std::string token) {
  HttpHeaders headers{{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
  HttpRequest request = HttpRequest::get(std::move(url), std::move(headers));
  auto reply = co_await client.send(runtime, std::move(request));
  if (!reply) co_return std::move(reply).take_error();
  co_return upstox_candle_reply(reply->status, reply->body);
}

boost::asio::awaitable<Result<std::vector<Bar>>> fetch_upstox_candles(
    Runtime& runtime, UpstoxEndpoints endpoints, BrokerCredentials credentials,
    WatchlistSymbol row, std::string interval, std::uint32_t days, std::int64_t now) {
  const std::string token = trim(credentials.access_token);
  if (token.empty()) co_return fail("Upstox Access Token is empty");
  auto plan = plan_upstox_candles(endpoints.v3_base, row, interval, days, now);
  if (!plan) co_return std::move(plan).take_error();
  HttpClientOptions options;
  options.timeout_secs = 30;
  options.extra_ca_file = endpoints.extra_ca_file;
  auto client = HttpClient::create(std::move(options));
  if (!client) co_return std::move(client).take_error();
  UpstoxCandleMerge merge;
  bool windows_ok = true;
  for (const auto& url : plan->historical_urls) {
    // Awaited one by one, so windows enter the merge in ascending order.
    windows_ok = merge.add_window(co_await upstox_get_json(runtime, *client, url, token));
    if (!windows_ok) break;  // the fetch has failed: no more requests
  }
  // Added last, which is what lets today's bars win a shared start time.
  if (windows_ok && plan->intraday_url) {
    merge.add_intraday(co_await upstox_get_json(runtime, *client, *plan->intraday_url, token));
  }
  // After a failed window this returns the error that the merge has kept.
  co_return std::move(merge).finish();
}

}  // namespace tarvine
