/*
 * Turns one parsed feed message into a complete LiveTick, filling what the message leaves out from
 * the tick stored for the same "EXCH:TOKEN" key. The small helpers read one JSON field at a time
 * and report a missing or unusable value as absent, so that decode_noren_tick can chain its
 * fallbacks. Because a result is stored as the base for the next one, messages must be decoded in
 * arrival order, and the caller must empty the map when older values should no longer carry over.
 */
#include "core/brokers/aliceblue/noren_decoder.h"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/aliceblue/numeric_text.h"

namespace tarvine {
namespace {

// Points into `message`, so the result must not outlive it; a JSON null is still found and is left
// to the callers' type checks.
const nlohmann::json* field(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

// A JSON number, or a text whose trimmed form is a decimal number.
std::optional<double> number(const nlohmann::json& message, const char* key) {
  const nlohmann::json* value = field(message, key);
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    return aliceblue::parse_decimal(trim_view(value->get_ref<const std::string&>()));
  }
  return std::nullopt;
}

// Zero and negative prices count as absent, so a "0" in a message falls back to the earlier value
// instead of replacing it.
std::optional<double> positive(const nlohmann::json& message, const char* key) {
  const auto value = number(message, key);
  if (value && *value > 0.0) return value;
  return std::nullopt;
}

// A non-negative JSON integer, or a numeric text (fraction dropped, negatives 0).
std::optional<std::uint64_t> count(const nlohmann::json& message, const char* key) {
  const nlohmann::json* value = field(message, key);
  if (!value) return std::nullopt;
  // -5 or 2.5 as a JSON number matches neither branch and counts as absent, while the text "2.5"
  // gives 2.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_string()) {
    if (auto parsed = aliceblue::parse_decimal(trim_view(value->get_ref<const std::string&>()))) {
      return aliceblue::saturating_u64(*parsed);
    }
  }
  return std::nullopt;
}

std::string trimmed_string(const nlohmann::json& message, const char* key, bool& present) {
  const nlohmann::json* value = field(message, key);
  present = value && value->is_string();
  return present ? trim(value->get_ref<const std::string&>()) : std::string();
}

}  // namespace

std::optional<LiveTick> decode_noren_tick(const nlohmann::json& message,
                                          const NorenTokenMap& token_map,
                                          NorenLastTicks& last_ticks, std::int64_t received_secs) {
  if (!message.is_object()) return std::nullopt;
  bool present = false;
  const std::string type = trimmed_string(message, "t", present);
  if (!present || (type != "tk" && type != "tf" && type != "dk" && type != "df")) {
    return std::nullopt;
  }
  const std::string exchange = ascii_upper(trimmed_string(message, "e", present));
  if (!present) return std::nullopt;
  const std::string token = trimmed_string(message, "tk", present);
  if (!present || exchange.empty() || token.empty()) return std::nullopt;

  const std::string key = fmt::format("{}:{}", exchange, token);
  const auto previous_it = last_ticks.find(key);
  const LiveTick* previous = previous_it == last_ticks.end() ? nullptr : &previous_it->second;

  // The close stands in only for an instrument without a stored tick: a first message with just
  // "c" 250 gives 250, and later ones without "lp" repeat it.
  double last = 0.0;
  if (const auto lp = positive(message, "lp")) {
    last = *lp;
  } else if (previous) {
    last = previous->last_price;
  } else if (const auto c = positive(message, "c")) {
    last = *c;
  } else {
    return std::nullopt;
  }

  LiveTick tick;
  tick.broker_key = key;
  if (auto it = token_map.find(key); it != token_map.end()) {
    tick.symbol = it->second;
  } else if (auto pipe = token_map.find(fmt::format("{}|{}", exchange, token));
             pipe != token_map.end()) {
    tick.symbol = pipe->second;
  } else if (const nlohmann::json* ts = field(message, "ts"); ts && ts->is_string()) {
    tick.symbol = ts->get<std::string>();
  } else {
    tick.symbol = key;
  }
  tick.time = ist::format_time(received_secs);
  tick.date = ist::format_date(received_secs);
  tick.source = std::string(kNorenSource);
  tick.last_price = std::round(last * 10000.0) / 10000.0;
  // Not carried over, unlike the volume: without a usable "ltq" the quantity is 0.
  tick.last_qty = count(message, "ltq").value_or(0);
  const auto carried = [&](const char* name, double LiveTick::*member) {
    if (const auto value = positive(message, name)) return *value;
    return previous ? previous->*member : last;
  };
  tick.open = carried("o", &LiveTick::open);
  // A stored high of 100 with a last price of 101 and no "h" gives 101; the low is widened the
  // same way.
  tick.high = std::max(carried("h", &LiveTick::high), last);
  tick.low = std::min(carried("l", &LiveTick::low), last);
  tick.close = carried("c", &LiveTick::close);
  tick.volume = count(message, "v").value_or(previous ? previous->volume : 0);
  if (auto oi = count(message, "oi")) {
    tick.open_interest = *oi;
  } else {
    tick.open_interest = count(message, "toi").value_or(previous ? previous->open_interest : 0);
  }
  tick.bid = positive(message, "bp1").value_or(previous ? previous->bid : 0.0);
  tick.ask = positive(message, "sp1").value_or(previous ? previous->ask : 0.0);
  tick.time_secs = received_secs;

  // Stored last: `previous` points to this very entry, so an earlier store would make the
  // fallbacks read the new values.
  last_ticks.insert_or_assign(key, tick);
  return tick;
}

}  // namespace tarvine
