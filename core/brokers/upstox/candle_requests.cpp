/*
 * Plans the requests for a span of Upstox candles and turns the replies into one series of bars.
 * plan_upstox_candles cuts the span into date windows and makes one address for each, plus an
 * intraday address when the unit is not days. Each reply goes through upstox_candle_reply, which
 * yields bars or an error text, and then into UpstoxCandleMerge. The merge keys bars by start
 * time, so a later reply replaces an earlier bar with the same time. Add the windows first, then
 * intraday, and call finish last.
 */
#include "core/brokers/upstox/candle_requests.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/codec.h"
#include "core/base/http_status.h"
#include "core/base/ist.h"
#include "core/brokers/upstox/instrument_key.h"
#include "core/json/tree.h"

namespace tarvine {
namespace {

// A null or text price becomes 0 instead of making get throw.
double number_or_zero(const nlohmann::json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Negative numbers give 0 rather than wrapping to a huge unsigned value; fractions and text also
// give 0.
std::uint64_t whole_or_zero(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n >= 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  return 0;
}

// Takes the day before the first of the next month, so leap years need no rule here: for February
// 2024 it steps back from 1 March to the 29th.
unsigned days_in_month(int year, unsigned month) {
  const ist::CivilDate next = month == 12 ? ist::CivilDate{year + 1, 1, 1} : ist::CivilDate{year, month + 1, 1};
  return ist::civil_from_days(ist::days_from_civil(next) - 1).day;
}

// The same day `months` earlier, the month's last day where it is shorter.
ist::CivilDate months_before(const ist::CivilDate& d, int months) {
  // Counts months from year 0. For 2024-03-31 less 1 month the total is 24289, which gives year
  // 2024 and month 2, and day 31 is cut to 29.
  const long total = static_cast<long>(d.year) * 12 + static_cast<long>(d.month - 1) - months;
  // Division truncates towards zero, so negative totals are shifted by 11 to round down and keep
  // the month within 1 to 12.
  const int year = static_cast<int>(total >= 0 ? total / 12 : (total - 11) / 12);
  const unsigned month = static_cast<unsigned>(total - static_cast<long>(year) * 12) + 1;
  return {year, month, std::min(d.day, days_in_month(year, month))};
}

}  // namespace

// The longest span in months that one request may cover: "15" minutes gives 1 and "30" gives 3. An
// unlisted unit gives nullopt, which the caller takes as no splitting. The count must be plain
// digits, as it is not checked here.
std::optional<int> upstox_window_months(const UpstoxCandleInterval& interval) {
  if (interval.unit == "minutes") {
    int count = 0;
    for (char c : interval.count) count = count * 10 + (c - '0');
    return count <= 15 ? 1 : 3;
  }
  if (interval.unit == "hours") return 3;
  if (interval.unit == "days") return 120;
  return std::nullopt;
}

Result<std::vector<UpstoxCandleWindow>> upstox_candle_windows(const ist::CivilDate& from,
                                                              const ist::CivilDate& to,
                                                              const UpstoxCandleInterval& interval) {
  std::vector<UpstoxCandleWindow> windows;
  const auto months = upstox_window_months(interval);
  if (!months || from >= to) {
    // An empty or reversed range still gives one window, with its start moved back to the end date
    // if it was later.
    windows.push_back({std::min(from, to), to});
    return windows;
  }
  // Back from the end, so the newest window is the full one.
  ist::CivilDate end = to;
  for (;;) {
    // Tested before a window is added, so exactly the maximum is allowed; a longer range fails as
    // a whole instead of losing its oldest part.
    if (windows.size() == kMaxUpstoxWindows) {
      return fail(fmt::format("Upstox history from {} to {} needs more than {} requests of {} {} candles",
                              ist::format_date(from), ist::format_date(to), kMaxUpstoxWindows,
                              interval.count, interval.unit));
    }
    // Windows include both ends, hence the added day. With 1 month, 2024-01-15 to 2024-03-31 gives
    // 03-01 to 03-31, then 01-30 to 02-29, then 01-15 to 01-29.
    const ist::CivilDate earliest = ist::add_days(months_before(end, *months), 1);
    const ist::CivilDate start = std::max(earliest, from);
    windows.push_back({start, end});
    // The start is clamped to from, so equality is sure to be reached and the loop ends.
    if (start == from) break;
    end = ist::add_days(start, -1);
  }
  // Built newest first, returned oldest first.
  std::reverse(windows.begin(), windows.end());
  return windows;
}

Result<UpstoxCandlePlan> plan_upstox_candles(std::string_view v3_base, const WatchlistSymbol& row,
                                             std::string_view interval, std::uint32_t days,
                                             std::int64_t now) {
  // The key becomes one path segment, so characters such as '|' must be escaped.
  const std::string key =
      url_encode_component(resolve_upstox_instrument_key(row.broker_token, row.amibroker_symbol));
  const UpstoxCandleInterval candles = upstox_candle_interval(interval);
  // Zero days counts as one, and the widening comes before the multiplication so that a large
  // count cannot overflow 32 bits.
  const std::int64_t span = static_cast<std::int64_t>(std::max<std::uint32_t>(days, 1)) * 86'400;
  auto windows = upstox_candle_windows(ist::date_of(now - span), ist::date_of(now), candles);
  if (!windows) return std::move(windows).take_error();
  UpstoxCandlePlan plan;
  for (const auto& w : *windows) {
    // The address takes the end date before the start date.
    plan.historical_urls.push_back(fmt::format("{}/historical-candle/{}/{}/{}/{}/{}", v3_base, key,
                                               candles.unit, candles.count, ist::format_date(w.to),
                                               ist::format_date(w.from)));
  }
  if (candles.unit != "days") {
    plan.intraday_url =
        fmt::format("{}/historical-candle/intraday/{}/{}/{}", v3_base, key, candles.unit, candles.count);
  }
  return plan;
}

// An unexpected shape gives no bars instead of an error, so callers cannot tell it from an empty
// reply.
std::vector<Bar> parse_upstox_candles(const nlohmann::json& reply) {
  std::vector<Bar> bars;
  if (!reply.is_object()) return bars;
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return bars;
  const auto rows = data->find("candles");
  if (rows == data->end() || !rows->is_array()) return bars;
  bars.reserve(rows->size());
  for (const auto& row : *rows) {
    // A row needs a time text and five values; open interest is an optional seventh entry.
    // Unusable rows are skipped singly and the rest are kept.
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
  // Checked before parsing so that deeply nested input is refused before a tree is built from it.
  if (!json_nesting_within(body)) {
    return fail(fmt::format("error decoding response body: {}", kJsonTooDeepText));
  }
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("error decoding response body: {}", e.what()));
  }
  // A body marked "error" is a failure even with HTTP 200.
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
    // The replace handler keeps dump from throwing on invalid UTF-8 while the error text is made.
    if (!message) message = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fail(fmt::format("Upstox HTTP {}: {}", http_status_text(http_status), *message));
  }
  return parse_upstox_candles(reply);
}

// Returns false once a window has failed, so the caller can stop asking. The first error is kept,
// and later replies are ignored.
bool UpstoxCandleMerge::add_window(Result<std::vector<Bar>> reply) {
  if (window_error_) return false;
  if (!reply) {
    window_error_ = std::move(reply).error();
    return false;
  }
  for (const auto& bar : *reply) bars_.insert_or_assign(bar.time_secs, bar);
  return true;
}

// An intraday failure is noted but does not stop the merge, as the history alone is still of use.
void UpstoxCandleMerge::add_intraday(Result<std::vector<Bar>> reply) {
  if (!reply) {
    if (!intraday_error_) intraday_error_ = std::move(reply).error();
    return;
  }
  for (const auto& bar : *reply) bars_.insert_or_assign(bar.time_secs, bar);
}

// A window error discards the bars gathered so far, because the series would have a gap. An
// intraday error is reported just when there are no bars at all. Call it once on an expiring
// object, since the errors are moved out.
Result<std::vector<Bar>> UpstoxCandleMerge::finish() && {
  if (window_error_) return fail(std::move(*window_error_));
  if (bars_.empty() && intraday_error_) return fail(std::move(*intraday_error_));
  std::vector<Bar> out;
  out.reserve(bars_.size());
  for (auto& [time, bar] : bars_) out.push_back(bar);
  return out;
}

}  // namespace tarvine
