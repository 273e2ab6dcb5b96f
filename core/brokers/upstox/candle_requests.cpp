#include "core/brokers/upstox/candle_requests.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/codec.h"
#include "core/base/http_status.h"
#include "core/base/ist.h"
#include "core/brokers/upstox/instrument_key.h"

namespace tarvine {
namespace {

double number_or_zero(const nlohmann::json& v) { return v.is_number() ? v.get<double>() : 0.0; }

std::uint64_t whole_or_zero(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n >= 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  return 0;
}

}  // namespace

UpstoxCandlePlan plan_upstox_candles(std::string_view v3_base, const WatchlistSymbol& row,
                                     std::string_view interval, std::uint32_t days,
                                     std::int64_t now) {
  const std::string key =
      url_encode_component(resolve_upstox_instrument_key(row.broker_token, row.amibroker_symbol));
  const auto [unit, count] = upstox_candle_interval(interval);
  const std::int64_t span = static_cast<std::int64_t>(std::max<std::uint32_t>(days, 1)) * 86'400;
  const std::string to = ist::format_date(now);
  const std::string from = ist::format_date(now - span);
  UpstoxCandlePlan plan;
  plan.historical_url =
      fmt::format("{}/historical-candle/{}/{}/{}/{}/{}", v3_base, key, unit, count, to, from);
  if (unit != "days") {
    plan.intraday_url = fmt::format("{}/historical-candle/intraday/{}/{}/{}", v3_base, key, unit, count);
  }
  return plan;
}

std::vector<Bar> parse_upstox_candles(const nlohmann::json& reply) {
  std::vector<Bar> bars;
  if (!reply.is_object()) return bars;
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return bars;
  const auto rows = data->find("candles");
  if (rows == data->end() || !rows->is_array()) return bars;
  bars.reserve(rows->size());
  for (const auto& row : *rows) {
    if (!row.is_array() || row.size() < 6 || !row[0].is_string()) continue;
    const auto start = ist::parse_rfc3339(row[0].get_ref<const std::string&>());
    if (!start) continue;
    Bar bar;
    bar.time_secs = *start;
    bar.open = number_or_zero(row[1]);
    bar.high = number_or_zero(row[2]);
    bar.low = number_or_zero(row[3]);
    bar.close = number_or_zero(row[4]);
    bar.volume = whole_or_zero(row[5]);
    bar.open_interest = row.size() > 6 ? whole_or_zero(row[6]) : 0;
    bar.date = ist::yyyymmdd(bar.time_secs);
    bar.time = ist::hhmmss(bar.time_secs);
    bars.push_back(bar);
  }
  return bars;
}

Result<std::vector<Bar>> upstox_candle_reply(int http_status, std::string_view body) {
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("error decoding response body: {}", e.what()));
  }
  const bool status_error = reply.is_object() && reply.contains("status") &&
                            reply["status"].is_string() && reply["status"] == "error";
  if (http_status < 200 || http_status >= 300 || status_error) {
    std::optional<std::string> message;
    if (reply.is_object()) {
      const auto errors = reply.find("errors");
      if (errors != reply.end() && errors->is_array() && !errors->empty() &&
          errors->front().is_object()) {
        const auto text = errors->front().find("message");
        if (text != errors->front().end() && text->is_string()) message = text->get<std::string>();
      }
    }
    if (!message) message = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fail(fmt::format("Upstox HTTP {}: {}", http_status_text(http_status), *message));
  }
  return parse_upstox_candles(reply);
}

void UpstoxCandleMerge::add(Result<std::vector<Bar>> reply) {
  if (!reply) {
    if (!first_error_) first_error_ = std::move(reply).error();
    return;
  }
  for (const auto& bar : *reply) bars_.insert_or_assign(bar.time_secs, bar);
}

Result<std::vector<Bar>> UpstoxCandleMerge::finish() && {
  if (bars_.empty() && first_error_) return fail(std::move(*first_error_));
  std::vector<Bar> out;
  out.reserve(bars_.size());
  for (auto& [time, bar] : bars_) out.push_back(bar);
  return out;
}

}  // namespace tarvine
