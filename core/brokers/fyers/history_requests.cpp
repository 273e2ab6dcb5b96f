/*
 * Builds the GET request for FYERS candles and turns the JSON reply into bars sorted by time. The
 * request names dates, from `days` days before `now` up to the date of `now`. A body that is not
 * JSON, or whose status is not "ok", is an error, while a candle that is too short or lacks a
 * valid time is dropped and the rest are kept. A price or count of the wrong type becomes 0 and
 * does not cost the candle.
 */
#include "core/brokers/fyers/history_requests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/base/codec.h"
#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/fyers/fyers_auth.h"

namespace tarvine {
namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;

// Whole numbers are accepted too, since JSON may write 100.0 as 100; null, text and other types
// give 0.
double price_of(const element& e) {
  double value = 0;
  if (e.is_number() && e.get_double().get(value) == simdjson::SUCCESS) return value;
  return 0;
}

// Negative as 0, fractions cut off, beyond u64 saturated; not a number 0.
std::uint64_t count_of(const element& e) {
  switch (e.type()) {
    case element_type::UINT64: return e.get_uint64().value_unsafe();
    case element_type::INT64: {
      const std::int64_t n = e.get_int64().value_unsafe();
      return n < 0 ? 0 : static_cast<std::uint64_t>(n);
    }
    case element_type::DOUBLE: {
      const double d = e.get_double().value_unsafe();
      if (!(d > 0)) return 0;  // negative and NaN
      // The constant is 2^64, the first double that no longer fits; casting it or anything larger
      // would be undefined.
      if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
      return static_cast<std::uint64_t>(d);
    }
    default: return 0;
  }
}

// A whole number of seconds above zero, written without fraction or exponent.
std::optional<std::int64_t> candle_time(const element& e) {
  // simdjson reports an integer as INT64 whenever it fits in 64 signed bits and uses UINT64 just
  // for larger ones, so this single test misses no representable time.
  if (e.type() != element_type::INT64) return std::nullopt;
  const std::int64_t t = e.get_int64().value_unsafe();
  if (t <= 0) return std::nullopt;
  return t;
}

// Reads a candle as time, open, high, low, close, volume and open interest. The first six entries
// are required, a missing seventh counts as 0, and further ones are ignored.
std::optional<Bar> bar_of(const element& candle, std::int64_t now) {
  array items;
  if (candle.get_array().get(items) != simdjson::SUCCESS || items.size() < 6) return std::nullopt;
  element v[7];
  std::size_t n = 0;
  for (element item : items) {
    if (n == 7) break;
    v[n++] = item;
  }
  const auto time = candle_time(v[0]);
  if (!time) return std::nullopt;
  Bar bar;
  bar.time_secs = *time;
  bar.open = price_of(v[1]);
  bar.high = price_of(v[2]);
  bar.low = price_of(v[3]);
  bar.close = price_of(v[4]);
  bar.volume = count_of(v[5]);
  bar.open_interest = n > 6 ? count_of(v[6]) : 0;
  // A time outside the calendar range takes its date and time fields from `now`, while time_secs
  // keeps the value that was sent.
  const std::int64_t dated = ist::in_calendar_range(*time) ? *time : now;
  bar.date = ist::yyyymmdd(dated);
  bar.time = ist::hhmmss(dated);
  return bar;
}

}  // namespace

// The text is trimmed and lower-cased first, so " 1H " gives "60". An unknown or empty interval
// falls back to one minute without an error.
std::string fyers_history_resolution(std::string_view interval) {
  const std::string i = ascii_lower(trim_view(interval));
  if (i == "5" || i == "5m") return "5";
  if (i == "15" || i == "15m") return "15";
  if (i == "30" || i == "30m") return "30";
  if (i == "60" || i == "60m" || i == "1h") return "60";
  if (i == "d" || i == "1d" || i == "day" || i == "daily") return "D";
  return "1";
}

HttpRequest fyers_history_request(std::string_view data_base, const BrokerCredentials& credentials,
                                  std::string_view ticker, std::string_view interval,
                                  std::uint32_t days, std::int64_t now) {
  // Zero days counts as one. Widening comes before the multiplication, because from 49711 days on
  // the product exceeds 32 bits.
  const std::int64_t span = static_cast<std::int64_t>(std::max<std::uint32_t>(days, 1)) * 86400;
  const std::string from = ist::format_date(now - span);
  const std::string to = ist::format_date(now);
  const std::string resolution = fyers_history_resolution(interval);
  std::string url = append_query(fmt::format("{}/history", data_base),
                                 {{"symbol", ticker},
                                  {"resolution", resolution},
                                  {"date_format", "1"},
                                  {"range_from", from},
                                  {"range_to", to},
                                  {"cont_flag", "1"}});
  return HttpRequest::get(std::move(url), {{"Authorization", fyers_auth_header(credentials)}});
}

Result<std::vector<Bar>> parse_fyers_history_reply(std::string_view ticker, std::string_view body,
                                                   std::int64_t now) {
  // Owns the memory that the elements and string views below point into, so it must outlive them;
  // the bars hold plain copies.
  simdjson::dom::parser parser;
  element reply;
  if (auto err = parser.parse(body.data(), body.size()).get(reply)) {
    return fail(simdjson::error_message(err));
  }
  std::string_view s;
  // A lookup error travels through the chain, so a missing or non-text "s", or a reply that is not
  // an object, takes this branch too.
  if (reply["s"].get_string().get(s) != simdjson::SUCCESS || s != "ok") {
    std::string_view message;
    if (reply["message"].get_string().get(message) != simdjson::SUCCESS) {
      message = "FYERS history error";
    }
    return fail(fmt::format("FYERS history error for {}: {}", ticker, message));
  }
  std::vector<Bar> bars;
  array candles;
  // An "ok" reply without a candle array is an empty result, not an error.
  if (reply["candles"].get_array().get(candles) != simdjson::SUCCESS) return bars;
  bars.reserve(candles.size());
  for (element candle : candles) {
    if (auto bar = bar_of(candle, now)) bars.push_back(*bar);
  }
  // Being stable, the sort leaves bars with equal times in reply order; duplicates are not
  // removed.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return a.time_secs < b.time_secs; });
  return bars;
}

}  // namespace tarvine
