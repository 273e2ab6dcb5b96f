/*
 * Converts a chart reply made of parallel arrays into bars, one per index. The arrays are looked
 * up at the top level or under "data" and copied into vectors, then walked together up to the
 * shortest required one. Each time is normalised first, and a row whose time fails is dropped,
 * while missing prices and counts are filled with defaults. The vectors hold simdjson elements
 * that refer to the parsed document, so its parser must keep that document until the bars are
 * built.
 */
#include "core/brokers/dhan/candles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/base/ist.h"

namespace tarvine {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Last second whose India date still has a four-digit year (9999-12-31 23:59:59 IST).
constexpr std::int64_t kLastPlaceableSecond = 253'402'300'799 - 19'800;

// dom::array indexing is linear, so each column is copied into a vector once.
using Column = std::vector<element>;

// Gives nothing for an index past the end, a null or a string; numbers inside quotes are not
// converted. The unchecked reads are valid because the switch has already established the type.
std::optional<double> number_at(const Column& a, std::size_t i) {
  if (i >= a.size()) return std::nullopt;
  const element e = a[i];
  switch (e.type()) {
    case element_type::INT64: return static_cast<double>(e.get_int64().value_unsafe());
    case element_type::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
    case element_type::DOUBLE: return e.get_double().value_unsafe();
    default: return std::nullopt;
  }
}

// The element as a whole number, fraction dropped toward zero, saturating.
std::optional<std::int64_t> whole_at(const Column& a, std::size_t i) {
  if (i >= a.size()) return std::nullopt;
  const element e = a[i];
  switch (e.type()) {
    case element_type::INT64: return e.get_int64().value_unsafe();
    case element_type::UINT64: {
      const std::uint64_t u = e.get_uint64().value_unsafe();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    case element_type::DOUBLE: {
      const double d = std::trunc(e.get_double().value_unsafe());
      // The bound is 2^63, the first double too large for int64, so the cast below stays in range.
      if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d);
    }
    default: return std::nullopt;
  }
}

// An absent column, a non-number and a negative value all count as 0, which lets volume and open
// interest be optional.
std::uint64_t count_at(const std::optional<Column>& a, std::size_t i) {
  if (!a) return 0;
  const auto v = number_at(*a, i);
  if (!v || *v <= 0.0) return 0;
  // This literal rounds to 2^64 as a double, so values that reach the cast fit.
  if (*v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*v);
}

std::optional<Column> array_member(const simdjson::dom::object& o, std::string_view key) {
  simdjson::dom::array a;
  if (o[key].get_array().get(a) != simdjson::SUCCESS) return std::nullopt;
  Column column;
  column.reserve(a.size());
  for (const element e : a) column.push_back(e);
  return column;
}

}  // namespace

std::optional<std::int64_t> dhan_candle_time(std::int64_t t) {
  if (t <= 0) return std::nullopt;
  // Below 1e9 a time counts from 1980: 900,000,000 becomes 1,215,532,800. Above 1e10 it is
  // milliseconds: 1,700,000,000,123 becomes 1,700,000,000. Values between, bounds included, are
  // already Unix seconds.
  if (t < 1'000'000'000) {
    t += kDhanEpoch1980;
  } else if (t > 10'000'000'000) {
    t /= 1000;
  }
  if (t > kLastPlaceableSecond) return std::nullopt;
  return t;
}

std::vector<Bar> parse_dhan_candles(const simdjson::dom::element& reply) {
  std::vector<Bar> bars;
  simdjson::dom::object root;
  if (reply.get_object().get(root) != simdjson::SUCCESS) return bars;

  simdjson::dom::object candles;
  // The presence of "open" decides the level, whatever its type; "data" is consulted only when it
  // is absent.
  if (root["open"].error() == simdjson::SUCCESS) {
    candles = root;
  } else if (root["data"].get_object().get(candles) != simdjson::SUCCESS) {
    return bars;
  }

  const auto open = array_member(candles, "open");
  const auto high = array_member(candles, "high");
  const auto low = array_member(candles, "low");
  const auto close = array_member(candles, "close");
  // A "timestamp" key that is present but not an array gives no bars, as "start_Time" is tried
  // only when the key is missing.
  const bool has_timestamp = candles["timestamp"].error() == simdjson::SUCCESS;
  const auto stamps = array_member(candles, has_timestamp ? "timestamp" : "start_Time");
  if (!open || !high || !low || !close || !stamps) return bars;
  const auto volume = array_member(candles, "volume");
  const auto open_interest = array_member(candles, "open_interest");

  const std::size_t n =
      std::min({open->size(), high->size(), low->size(), close->size(), stamps->size()});
  bars.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto raw = whole_at(*stamps, i);
    if (!raw) continue;
    // A time off the calendar would give a bar whose date disagrees with its time.
    const auto t = dhan_candle_time(*raw);
    if (!t) continue;

    const double o = number_at(*open, i).value_or(0.0);
    const double c = number_at(*close, i).value_or(0.0);
    // A missing high or low starts from the open, and the max and min below widen it to the close:
    // open 100, close 104 and no high give a high of 104. They also keep low <= open, close <=
    // high when the reply's own values disagree.
    const double h = number_at(*high, i).value_or(o);
    const double l = number_at(*low, i).value_or(o);

    Bar bar;
    bar.time_secs = *t;
    bar.open = o;
    bar.close = c;
    bar.high = std::max({o, h, c});
    bar.low = std::min({o, l, c});
    bar.volume = count_at(volume, i);
    bar.open_interest = count_at(open_interest, i);
    bar.date = ist::yyyymmdd(*t);
    bar.time = ist::hhmmss(*t);
    bars.push_back(bar);
  }
  return bars;
}

}  // namespace tarvine
