/*
 * Builds Kite's historical candle requests and reads the replies into bars. An interval text is
 * mapped to Kite's name for it, the wanted days are cut into windows, and each window becomes one
 * request with its own headers. read_kite_candles then merges a reply into a map keyed by time, so
 * replies for several windows can go into the same map in whatever order they arrive.
 */
#include "core/brokers/zerodha/kite_history.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/base/codec.h"
#include "core/base/http_status.h"
#include "core/base/text.h"

namespace tarvine {
namespace {

struct IntervalRow {
  // Unused places hold an empty text, which kite_interval skips so that an empty input does not
  // match a row.
  std::string_view texts[4];
  KiteInterval interval;
};

// Texts must be in lower case, because the input is lowered before the comparison.
constexpr IntervalRow kIntervals[] = {
    {{"3", "3m", "3minute", ""}, {"3minute", 100}},
    {{"5", "5m", "5minute", ""}, {"5minute", 100}},
    {{"10", "10m", "10minute", ""}, {"10minute", 100}},
    {{"15", "15m", "15minute", ""}, {"15minute", 200}},
    {{"30", "30m", "30minute", ""}, {"30minute", 200}},
    {{"60", "60m", "1h", "60minute"}, {"60minute", 400}},
    {{"d", "1d", "day", ""}, {"day", 2000}},
};

// "+05:30", "-0530", "Z" at the end of a text that already parsed.
std::int32_t offset_of(std::string_view text) {
  if (text.empty() || text.back() == 'Z' || text.back() == 'z') return 0;
  std::string digits;
  std::size_t i = text.size();
  // Collects four digits from the end backwards, passing over a colon. For "-0530" the digits are
  // 0530, which gives 5 * 3600 + 30 * 60 = 19800, and the sign makes it -19800.
  while (i > 0 && digits.size() < 4) {
    const char c = text[--i];
    if (c >= '0' && c <= '9') digits.insert(digits.begin(), c);
    else if (c != ':') return 0;
  }
  if (digits.size() != 4 || i == 0) return 0;
  const char sign = text[i - 1];
  if (sign != '+' && sign != '-') return 0;
  const std::int32_t secs = ((digits[0] - '0') * 10 + (digits[1] - '0')) * 3600 +
                            ((digits[2] - '0') * 10 + (digits[3] - '0')) * 60;
  return sign == '-' ? -secs : secs;
}

std::optional<double> number_of(simdjson::dom::element e) {
  // Whole numbers are converted to double as well; strings and null give nothing.
  if (auto d = e.get_double(); !d.error()) return d.value();
  return std::nullopt;
}

// Whole, non-negative, saturating; anything else 0.
std::uint64_t count_of(simdjson::dom::element e) {
  if (auto u = e.get_uint64(); !u.error()) return u.value();
  if (auto i = e.get_int64(); !i.error()) return 0;  // negative
  if (auto d = e.get_double(); !d.error()) {
    const double v = d.value();
    // Written as a negated test so that NaN would also give 0.
    if (!(v > 0)) return 0;
    // The literal rounds to 2^64 as a double, and converting a value that large to uint64 would be
    // undefined, so it is capped first. Smaller fractions are cut, 12.7 becoming 12.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
  }
  return 0;
}

}  // namespace

KiteInterval kite_interval(std::string_view interval_text) {
  const std::string lower = ascii_lower(interval_text);
  for (const auto& row : kIntervals) {
    for (std::string_view t : row.texts) {
      if (!t.empty() && t == lower) return row.interval;
    }
  }
  // Any text not in the table, an empty one included, means minute candles.
  return {"minute", 60};
}

std::optional<KiteTimestamp> parse_kite_timestamp(std::string_view text) {
  if (auto secs = ist::parse_rfc3339(text)) return KiteTimestamp{*secs, offset_of(text)};
  // Takes the offset without a colon, as in +0530, which RFC 3339 does not allow.
  if (auto secs = ist::parse_instant(text, "%Y-%m-%dT%H:%M:%S%z")) {
    return KiteTimestamp{*secs, offset_of(text)};
  }
  return std::nullopt;
}

ist::CivilDate date_minus_days(const ist::CivilDate& date, std::chrono::seconds span) {
  constexpr std::int64_t kSecsPerDay = 86400;
  // Part days are dropped: a span of 36 hours moves the date back by one day.
  const std::int64_t days = span.count() / kSecsPerDay;
  const std::int64_t first = ist::days_from_civil({-32767, 1, 1});
  const std::int64_t from = ist::days_from_civil(date);
  // Subtracting in steps that cannot overflow, stopping at the first day.
  if (days > 0 && from - first < days) return ist::civil_from_days(first);
  return ist::civil_from_days(from - days);
}

// Windows are inclusive at both ends, follow on without gap or overlap, and end at today. With 150
// days and a width of 60, the first starts 149 days back and they cover 60, 60 and 30 days.
std::vector<KiteWindow> kite_history_windows(const ist::CivilDate& today, std::uint32_t days,
                                             std::uint32_t window_days) {
  std::vector<KiteWindow> out;
  const std::int64_t span = days == 0 ? 1 : days;
  // A width of 0 would leave the cursor where it was and the loop would not end, so it counts as
  // 1.
  const std::int64_t width = window_days == 0 ? 1 : window_days;
  const std::int64_t end = ist::days_from_civil(today);
  std::int64_t cursor = ist::days_from_civil(date_minus_days(today, std::chrono::days(span - 1)));
  while (cursor <= end) {
    const std::int64_t last = std::min(cursor + width - 1, end);
    out.push_back({ist::civil_from_days(cursor), ist::civil_from_days(last)});
    cursor = last + 1;
  }
  return out;
}

HttpHeaders kite_headers(std::string_view api_key, std::string_view access_token) {
  HttpHeaders headers{{"X-Kite-Version", "3"}};
  const std::string_view key = trim_view(api_key);
  const std::string_view token = trim_view(access_token);
  // With either value blank the Authorization header is left out, and the request goes without
  // credentials.
  if (!key.empty() && !token.empty()) {
    headers.emplace_back("Authorization", fmt::format("token {}:{}", key, token));
  }
  return headers;
}

HttpRequest kite_history_request(std::string_view api_base, std::uint32_t token,
                                 std::string_view interval_name, const KiteWindow& window,
                                 std::string_view api_key, std::string_view access_token) {
  const std::string from = ist::format_date(window.first) + " 00:00:00";
  // The window's last day is included, so the range runs to its final second.
  const std::string to = ist::format_date(window.last) + " 23:59:59";
  std::string url = fmt::format("{}/instruments/historical/{}/{}", api_base, token, interval_name);
  // Setting oi to 1 asks for open interest, the seventh item that read_kite_candles looks for.
  url = append_query(url, {{"from", from}, {"to", to}, {"oi", "1"}});
  return HttpRequest::get(std::move(url), kite_headers(api_key, access_token));
}

Status read_kite_candles(int http_status, std::string_view body,
                         std::map<std::int64_t, Bar>& bars) {
  // The parser owns the memory behind root and the string views taken from it, so it has to stay
  // alive until the function returns.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  bool is_json = false;
  if (auto doc = parser.parse(body.data(), body.size()); !doc.error()) {
    root = doc.value();
    is_json = root.is_object();
  }
  std::string_view status_text;
  // get() returns an error code, so a true result means the member is missing or not a string, and
  // the status then counts as not "success".
  if (is_json && root["status"].get_string().get(status_text)) status_text = {};
  // Both the HTTP code and the body's own status must report success. On failure bars is left
  // untouched.
  if (http_status < 200 || http_status > 299 || status_text != "success") {
    std::string_view message = "Zerodha historical fetch error";
    std::string_view given;
    if (is_json && !root["message"].get_string().get(given)) message = given;
    return fail(fmt::format("{} ({})", message, http_status_text(http_status)));
  }
  simdjson::dom::array candles;
  // A successful reply without a candle array is not an error; it adds no bars.
  if (root.at_key("data").at_key("candles").get_array().get(candles)) return ok_status();
  for (simdjson::dom::element candle : candles) {
    simdjson::dom::array items;
    // Malformed candles are skipped one by one, so the rest of the reply is still used.
    if (candle.get_array().get(items) || items.size() < 6) continue;
    std::string_view time_text;
    if (items.at(0).get_string().get(time_text)) continue;
    const auto stamp = parse_kite_timestamp(time_text);
    if (!stamp) continue;
    Bar bar;
    bar.time_secs = stamp->unix_secs;
    bar.open = number_of(items.at(1).value()).value_or(0.0);
    // A missing high, low or close takes the open, which itself falls back to 0.
    bar.high = number_of(items.at(2).value()).value_or(bar.open);
    bar.low = number_of(items.at(3).value()).value_or(bar.open);
    bar.close = number_of(items.at(4).value()).value_or(bar.open);
    bar.volume = count_of(items.at(5).value());
    if (items.size() > 6) bar.open_interest = count_of(items.at(6).value());
    bar.date = ist::yyyymmdd(bar.time_secs);
    bar.time = ist::hhmmss(bar.time_secs);
    // A candle for a time already in the map replaces the earlier bar.
    bars[bar.time_secs] = bar;
  }
  return ok_status();
}

}  // namespace tarvine
