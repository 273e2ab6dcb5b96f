/*
 * Turns chart-history replies into bars and folds one-minute bars into longer ones.
 * parse_aliceblue_candles reads each element through tolerant readers for time, price and volume,
 * skips elements without a usable time, and sorts the rest. resample_bars depends on that order,
 * since the first bar of a bucket gives its open and the last its close.
 * aliceblue_chart_resolution chooses both the resolution to request and the length to resample to.
 */
#include "core/brokers/aliceblue/candles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/aliceblue/numeric_text.h"
#include "core/json/tree.h"

namespace tarvine {
namespace {

// Larger times count as milliseconds: 1,700,000,000,000 becomes 1,700,000,000, while 1,700,000,000
// is kept as seconds.
constexpr std::int64_t kMillisecondsAbove = 10'000'000'000;

// Finds a value under either spelling of its key. The first spelling wins when present, even with
// a null value. The pointer refers into object and is valid only while object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* first, const char* second) {
  auto it = object.find(first);
  if (it != object.end()) return &*it;
  it = object.find(second);
  if (it != object.end()) return &*it;
  return nullptr;
}

// std::from_chars accepts no plus sign, so the sign is taken off first and applied to the parsed
// digits afterwards. Overflow gives no value.
std::optional<std::int64_t> digits_time(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!aliceblue::all_ascii_digits(text)) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

bool is_signed_digits(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return aliceblue::all_ascii_digits(text);
}

std::optional<std::int64_t> text_time(std::string_view raw) {
  const std::string_view text = trim_view(raw);
  if (text.empty()) return std::nullopt;
  if (is_signed_digits(text)) {
    const auto value = digits_time(text);  // too large for 64 bits: unreadable
    if (!value) return std::nullopt;
    return *value > kMillisecondsAbove ? *value / 1000 : *value;
  }
  // Nineteen characters hold a date and a time to the second, so a fraction or zone suffix is cut
  // off: "2024-01-02T09:15:00+05:30" is read as local 09:15:00.
  const std::string_view head = text.substr(0, 19);
  for (const char* format : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%d-%m-%Y %H:%M:%S"}) {
    if (auto secs = ist::parse_local(head, format)) return secs;
  }
  // Text that starts with a date but matches none of the forms above falls back to the date alone.
  if (auto date = ist::parse_date(text.substr(0, 10), "%Y-%m-%d")) return ist::from_ist(*date);
  return std::nullopt;
}

std::optional<std::int64_t> element_time(const nlohmann::json& element) {
  const nlohmann::json* time = member(element, "Time", "time");
  if (!time) return std::nullopt;
  std::optional<std::int64_t> secs;
  if (time->is_string()) {
    secs = text_time(time->get_ref<const std::string&>());
  } else if (time->is_number_integer() && time->is_number_unsigned()) {
    const auto v = time->get<std::uint64_t>();
    // Clamped before the cast, because an unsigned value above the signed maximum would otherwise
    // turn negative.
    const auto clamped = static_cast<std::int64_t>(
        std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
    secs = clamped > kMillisecondsAbove ? clamped / 1000 : clamped;
  } else if (time->is_number_integer()) {
    secs = time->get<std::int64_t>();
  } else if (time->is_number_float()) {
    const std::int64_t v = aliceblue::saturating_i64(time->get<double>());
    secs = v > kMillisecondsAbove ? v / 1000 : v;
  }
  // Zero and negative times count as missing, so the caller skips the element.
  if (!secs || *secs < 1) return std::nullopt;
  return secs;
}

std::optional<double> price(const nlohmann::json& element, const char* first, const char* second) {
  const nlohmann::json* value = member(element, first, second);
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return aliceblue::parse_decimal(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::uint64_t volume_of(const nlohmann::json& element) {
  const nlohmann::json* value = member(element, "Volume", "volume");
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return 0;  // negative
  if (value->is_number_float()) return aliceblue::saturating_u64(value->get<double>());
  if (value->is_string()) {
    if (auto v = aliceblue::parse_decimal(value->get_ref<const std::string&>())) {
      return aliceblue::saturating_u64(*v);
    }
  }
  return 0;
}

// date and time are derived from time_secs, so this must run again whenever time_secs changes, as
// it does when resample_bars moves a bar to its bucket start.
void stamp(Bar& bar) {
  bar.date = ist::yyyymmdd(bar.time_secs);
  bar.time = ist::hhmmss(bar.time_secs);
}

}  // namespace

// "15m" gives {"1", 15}. An interval that matches no list falls back to plain one-minute bars. The
// returned views point at string literals, so they outlive the call.
AliceBlueChartResolution aliceblue_chart_resolution(std::string_view interval) {
  const std::string key = ascii_lower(trim(interval));
  const auto any = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  if (any({"d", "1d", "day", "daily"})) return {"D", 1};
  if (any({"5", "5m"})) return {"1", 5};
  if (any({"15", "15m"})) return {"1", 15};
  if (any({"30", "30m"})) return {"1", 30};
  if (any({"60", "60m", "1h"})) return {"1", 60};
  return {"1", 1};
}

std::int64_t session_anchor(std::string_view exchange) {
  return iequals_ascii(exchange, "mcx") ? 32400 : 33300;
}

std::vector<Bar> parse_aliceblue_candles(const nlohmann::json& reply) {
  std::vector<Bar> bars;
  if (!reply.is_object()) return bars;
  const auto result = reply.find("result");
  if (result == reply.end()) return bars;
  // Declared outside the branch because elements may point into it until the loop has finished.
  nlohmann::json from_text;
  const nlohmann::json* elements = nullptr;
  if (result->is_array()) {
    elements = &*result;
  } else if (result->is_string()) {
    from_text = parse_json_tree(result->get_ref<const std::string&>());
    if (from_text.is_array()) elements = &from_text;
  }
  if (!elements) return bars;
  bars.reserve(elements->size());
  for (const auto& element : *elements) {
    if (!element.is_object()) continue;
    const auto time = element_time(element);
    if (!time) continue;
    Bar bar;
    bar.time_secs = *time;
    // A missing open reads as 0, and a missing close, high or low takes the open.
    bar.open = price(element, "Open", "open").value_or(0.0);
    bar.close = price(element, "Close", "close").value_or(bar.open);
    const double high = price(element, "High", "high").value_or(bar.open);
    const double low = price(element, "Low", "low").value_or(bar.open);
    // The range is widened to cover open and close: open 100, close 105, high 103 and low 101 give
    // high 105 and low 100.
    bar.high = std::max({high, low, bar.open, bar.close});
    bar.low = std::min({high, low, bar.open, bar.close});
    bar.volume = volume_of(element);
    stamp(bar);
    bars.push_back(bar);
  }
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return a.time_secs < b.time_secs; });
  return bars;
}

std::vector<Bar> resample_bars(const std::vector<Bar>& bars, int minutes, std::string_view exchange) {
  if (minutes <= 1 || bars.empty()) return bars;
  const std::int64_t length = static_cast<std::int64_t>(minutes) * 60;
  const std::int64_t anchor = session_anchor(exchange);
  // Keyed by bucket start, so walking the map at the end yields the bars in ascending time.
  std::map<std::int64_t, Bar> buckets;
  for (const Bar& bar : bars) {
    const std::int64_t t = bar.time_secs;
    const auto midnight = ist::in_calendar_range(t) ? ist::from_ist(ist::date_of(t)) : std::nullopt;
    // An open of 0 marks a time with no usable India midnight, and the next line then counts from
    // the epoch.
    const std::int64_t open = midnight ? *midnight + anchor : 0;
    const std::int64_t offset = (t >= open && open > 0) ? t - open : t;
    // Floor modulo, so a bar before the epoch still lands in the bucket that holds it.
    const std::int64_t rest = ((offset % length) + length) % length;
    // For 60-minute bars and a 09:15 open, a bar at 10:20 has offset 3900 and rest 300, so its
    // bucket starts at 10:15.
    const std::int64_t start = t - rest;
    // The bar is copied in only when the bucket is new, which gives it the first bar's open. Later
    // bars merge into that copy and leave the open alone.
    auto [it, fresh] = buckets.try_emplace(start, bar);
    Bar& out = it->second;
    if (fresh) {
      out.time_secs = start;
      stamp(out);
      continue;
    }
    out.high = std::max(out.high, bar.high);
    out.low = std::min(out.low, bar.low);
    out.close = bar.close;
    // The room left is tested before adding, so the total volume stops at the maximum instead of
    // wrapping round.
    out.volume = bar.volume > std::numeric_limits<std::uint64_t>::max() - out.volume
                     ? std::numeric_limits<std::uint64_t>::max()
                     : out.volume + bar.volume;
  }
  std::vector<Bar> out;
  out.reserve(buckets.size());
  for (auto& [start, bar] : buckets) out.push_back(bar);
  return out;
}

}  // namespace tarvine
