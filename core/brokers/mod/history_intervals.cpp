/*
 * Turns a free-form candle interval into the words and window sizes a broker's history request
 * uses, and a day count into the time span to ask for. Each mapping function normalises the text,
 * tries it against word lists in turn, and falls to a default when nothing matches, so unknown
 * text is not reported. No state is kept and calls may come in any order; only history_span can
 * return an error.
 */
#include "core/brokers/mod/history_intervals.h"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "core/base/text.h"

namespace tarvine {
namespace {

bool any_of(std::string_view key, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), key) != words.end();
}

bool is_daily(std::string_view key) { return any_of(key, {"d", "1d", "day", "daily"}); }

}  // namespace

std::string history_interval_key(std::string_view interval) { return ascii_lower(trim_view(interval)); }

std::string_view fyers_resolution(std::string_view interval) {
  const std::string key = history_interval_key(interval);
  if (any_of(key, {"1m", "1"})) return "1";
  if (any_of(key, {"5", "5m"})) return "5";
  if (any_of(key, {"15", "15m"})) return "15";
  if (any_of(key, {"30", "30m"})) return "30";
  if (any_of(key, {"60", "60m", "1h"})) return "60";
  if (is_daily(key)) return "D";
  return "1";
}

UpstoxInterval upstox_interval(std::string_view interval) {
  const std::string key = history_interval_key(interval);
  if (any_of(key, {"5", "5m"})) return {"minutes", 5};
  if (any_of(key, {"15", "15m"})) return {"minutes", 15};
  if (any_of(key, {"30", "30m"})) return {"minutes", 30};
  if (any_of(key, {"60", "60m", "1h"})) return {"hours", 1};
  if (is_daily(key)) return {"days", 1};
  return {"minutes", 1};
}

AliceBlueInterval aliceblue_interval(std::string_view interval) {
  const std::string key = history_interval_key(interval);
  if (any_of(key, {"5", "5m"})) return {"1", 5};
  if (any_of(key, {"15", "15m"})) return {"1", 15};
  if (any_of(key, {"30", "30m"})) return {"1", 30};
  // The request stays at one-minute bars and the hour is built afterwards: "1H" becomes the key
  // "1h" and gives {"1", 60}.
  if (any_of(key, {"60", "60m", "1h"})) return {"1", 60};
  if (is_daily(key)) return {"D", 1};
  return {"1", 1};
}

WindowedInterval kotak_history_interval(std::string_view interval) {
  const std::string key = history_interval_key(interval);
  if (any_of(key, {"1", "1m", "1min"})) return {"1min", 30};
  if (any_of(key, {"3", "3m", "3min"})) return {"3min", 30};
  if (any_of(key, {"5", "5m", "5min"})) return {"5min", 30};
  if (any_of(key, {"10", "10m", "10min"})) return {"10min", 60};
  if (any_of(key, {"15", "15m", "15min"})) return {"15min", 60};
  if (any_of(key, {"30", "30m", "30min"})) return {"30min", 90};
  if (any_of(key, {"60", "60m", "1h", "60min"})) return {"60min", 90};
  if (any_of(key, {"w", "1w", "week"})) return {"W", 180};
  // Daily words have no test of their own: "1d" lands here, and so does unknown text, which gets
  // daily bars where the other brokers fall back to one minute.
  return {"D", 180};
}

WindowedInterval zerodha_history_interval(std::string_view interval) {
  const std::string key = ascii_lower(interval);
  if (any_of(key, {"1m", "1"})) return {"minute", 60};
  if (any_of(key, {"3", "3m", "3minute"})) return {"3minute", 100};
  if (any_of(key, {"5", "5m", "5minute"})) return {"5minute", 100};
  if (any_of(key, {"10", "10m", "10minute"})) return {"10minute", 100};
  if (any_of(key, {"15", "15m", "15minute"})) return {"15minute", 200};
  if (any_of(key, {"30", "30m", "30minute"})) return {"30minute", 200};
  if (any_of(key, {"60", "60m", "1h", "60minute"})) return {"60minute", 400};
  if (any_of(key, {"d", "1d", "day"})) return {"day", 2000};
  return {"minute", 60};
}

std::string_view dhan_history_interval(std::string_view interval) {
  const std::string key = history_interval_key(interval);
  if (is_daily(key)) return "daily";
  if (any_of(key, {"5", "5m"})) return "5";
  if (any_of(key, {"15", "15m"})) return "15";
  if (any_of(key, {"25", "25m"})) return "25";
  if (any_of(key, {"60", "60m", "1h"})) return "60";
  return "1";
}

Result<HistorySpan> history_span(BrokerType broker, std::int64_t now, std::uint32_t days) {
  // Widened to 64 bits before the arithmetic below, since n is negated and multiplied; the largest
  // 32-bit day count times 86'400 still fits.
  const std::int64_t n = effective_backfill_days(days);
  const ist::CivilDate today = ist::date_of(now);
  HistorySpan span;
  span.to = now;
  span.to_date = today;
  switch (broker) {
    case BrokerType::kotak: {
      // 1000 days is cut to 730. This branch works from dates and returns early, so the calendar
      // check below does not apply to it.
      span.from_date = ist::add_days(today, -std::min<std::int64_t>(n, 730));
      span.from = ist::from_ist(span.from_date).value_or(now);
      return span;
    }
    case BrokerType::zerodha:
      // Today counts as one of the days: days 1 gives from == now, and days 3 goes back 2 x 86'400
      // s, so three dates are covered.
      span.from = now - (n - 1) * 86'400;
      break;
    default:
      span.from = now - n * 86'400;
      break;
  }
  // Checked before date_of, so that a start outside the calendar is not converted to a date.
  if (!ist::in_calendar_range(span.from)) {
    return fail(fmt::format("Backfill span of {} days reaches outside the calendar", n));
  }
  span.from_date = ist::date_of(span.from);
  return span;
}

}  // namespace tarvine
