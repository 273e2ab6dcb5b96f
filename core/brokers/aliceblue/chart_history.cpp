/*
 * Fetches the candles of one watchlist row in three steps: plan, send and read.
 * plan_aliceblue_chart_history settles token, instrument and resolution, and notes in the plan how
 * the reply is to be resampled. aliceblue_fetch_historical sends the planned request, and
 * read_aliceblue_chart_reply needs the same plan to turn the response into bars. Planning takes
 * the current time as now_ms instead of reading the clock.
 */
#include "core/brokers/aliceblue/chart_history.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "core/brokers/aliceblue/json_text.h"
#include "core/brokers/aliceblue/candles.h"
#include "core/brokers/aliceblue/scrip.h"
#include "core/json/tree.h"

namespace tarvine {
namespace {

// The second key is tried only when the first is absent; a first value that is not text gives an
// empty string.
std::string string_member(const nlohmann::json& object, const char* first, const char* second) {
  auto it = object.find(first);
  if (it == object.end()) it = object.find(second);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

Result<AliceBlueChartPlan> plan_aliceblue_chart_history(std::string_view api_base,
                                                        const BrokerCredentials& credentials,
                                                        const WatchlistSymbol& row,
                                                        std::string_view interval,
                                                        std::uint32_t days, std::int64_t now_ms) {
  const std::string token = trim(credentials.access_token);
  if (token.empty()) return fail("AliceBlue Access Token is empty");
  const auto scrip = aliceblue_scrip_for(row.broker_token, row.amibroker_symbol);
  if (!scrip) {
    return fail(fmt::format("Could not resolve AliceBlue exchange:token for '{}'", row.broker_token));
  }
  // One of three signs is enough to mark an index: the resolved scrip, the row's instrument type
  // or the exchange and token pair.
  const bool index = scrip->is_index || iequals_ascii(row.instrument_type, "index") ||
                     is_aliceblue_index(scrip->exchange, scrip->token);
  const AliceBlueChartResolution resolution = aliceblue_chart_resolution(interval);
  // Widened before the multiplication, because 50 days are 4,320,000,000 ms, more than 32 bits
  // hold.
  const std::int64_t span_ms = static_cast<std::int64_t>(std::max<std::uint32_t>(days, 1)) * 86'400'000;

  nlohmann::json body = nlohmann::json::object();
  body["exchange"] = index ? fmt::format("{}::index", scrip->exchange) : scrip->exchange;
  // The span is sent as text in Unix milliseconds, whereas the bars read back carry seconds.
  body["from"] = std::to_string(now_ms - span_ms);
  body["resolution"] = std::string(resolution.resolution);
  body["to"] = std::to_string(now_ms);
  body["token"] = scrip->token;

  AliceBlueChartPlan plan;
  plan.request = HttpRequest::post(
      fmt::format("{}/open-api/od/ChartAPIService/api/chart/history", api_base), aliceblue::compact_json(body),
      {{"Authorization", fmt::format("Bearer {}", token)},
       {"Accept", "application/json"},
       {"Content-Type", "application/json"}});
  // Kept without the index suffix because session_anchor compares the whole name: "MCX::index"
  // would not match "mcx" and would get the 09:15 anchor.
  plan.exchange = scrip->exchange;
  plan.minutes = resolution.minutes;
  // False for daily and one-minute requests, whose bars are returned as parsed.
  plan.resample = resolution.resolution == "1" && resolution.minutes > 1;
  return plan;
}

Result<std::vector<Bar>> read_aliceblue_chart_reply(const AliceBlueChartPlan& plan,
                                                    const HttpResponse& response) {
  if (response.status == 401) return fail("AliceBlue session expired (HTTP 401)");
  nlohmann::json reply = parse_json_tree(response.body);
  if (reply.is_discarded()) reply = nlohmann::json::object();
  if (reply.is_object()) {
    const std::string stat = ascii_lower(string_member(reply, "stat", "status"));
    if (stat == "error" || stat == "not_ok" || stat == "not ok") {
      const std::string message = string_member(reply, "emsg", "message");
      // This one refusal counts as a success with no bars, so the caller does not see it as a
      // failure.
      if (ascii_lower(message).find("not available at market time") != std::string::npos) {
        return std::vector<Bar>{};
      }
      return fail(fmt::format("AliceBlue chart history: {}", message));
    }
  }
  std::vector<Bar> bars = parse_aliceblue_candles(reply);
  if (plan.resample) return resample_bars(bars, plan.minutes, plan.exchange);
  return bars;
}

std::int64_t aliceblue_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The row, credentials and other values are taken by value so that the coroutine frame owns them
// while it is suspended. runtime is a reference and must outlive the call.
boost::asio::awaitable<Result<std::vector<Bar>>> aliceblue_fetch_historical(
    Runtime& runtime, AliceBlueEndpoints endpoints, BrokerCredentials credentials,
    WatchlistSymbol row, std::string interval, std::uint32_t days, std::int64_t now_ms) {
  // Planning comes first, so an empty token or unresolvable row fails before a client is created.
  auto plan = plan_aliceblue_chart_history(endpoints.api_base, credentials, row, interval, days,
                                           now_ms);
  if (!plan) co_return std::move(plan).take_error();
  HttpClientOptions options;
  options.timeout_secs = kAliceBlueChartTimeoutSecs;
  options.extra_ca_file = endpoints.extra_ca_file;
  auto client = HttpClient::create(std::move(options));
  if (!client) co_return std::move(client).take_error();
  auto response = co_await client->send(runtime, plan->request);
  if (!response) co_return std::move(response).take_error();
  co_return read_aliceblue_chart_reply(*plan, *response);
}

}  // namespace tarvine
