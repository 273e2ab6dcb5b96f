/*
 * Turns the JSON that mStock sends for its instrument list into InstrumentRecord rows. The body
 * entry point parses the text in place and passes the root element to the other one, which sorts
 * out error objects and foreign shapes and then builds rows from the array through row_of. The
 * small readers give nullopt for a missing or wrongly typed value, so row_of can choose a default
 * field by field. An item is dropped just when it is no object or has no text token.
 */
#include "core/brokers/mstock/scrip_master.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/mstock/quote_requests.h"

namespace tarvine {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

constexpr std::uint32_t kDefaultLot = 1;
constexpr double kDefaultTick = 0.05;
// The bound itself is not scaled: 100000 stays 100000, while 2450000 becomes 24500.
constexpr double kStrikeScaleAbove = 100000.0;

std::optional<element> member(const object& obj, std::string_view key) {
  element value;
  if (obj.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// Takes the optional from member() directly, so a missing key and a value that is no text end the
// same way. The view points into the parser's storage and must be copied before the parser goes
// away.
std::optional<std::string_view> text_of(const std::optional<element>& value) {
  std::string_view text;
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

// Digits with at most one leading '+', within 32 bits; anything else (a JSON
// number included) is no lot size.
std::optional<std::uint32_t> lot_of(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t lot = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), lot);
  // from_chars reports overflow through ec: "4294967295" still fits, "4294967296" does not. "+75"
  // arrives here as "75", and "0" passes as a lot of 0.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return lot;
}

// The unchecked reads rely on the type tag matched by their case; a new case must read exactly the
// type it names. A text gives nullopt here and is left to the caller.
std::optional<double> number_of(const element& value) {
  switch (value.type()) {
    case element_type::DOUBLE: return value.get_double().value_unsafe();
    case element_type::INT64: return static_cast<double>(value.get_int64().value_unsafe());
    case element_type::UINT64: return static_cast<double>(value.get_uint64().value_unsafe());
    default: return std::nullopt;
  }
}

std::optional<double> strike_of(const std::optional<element>& value) {
  if (!value) return std::nullopt;
  std::optional<double> strike = number_of(*value);
  // A text strike replaces the nullopt from number_of; a text that is no decimal leaves the strike
  // unset.
  if (const auto text = text_of(value)) strike = parse_mstock_decimal(trim_view(*text));
  if (!strike) return std::nullopt;
  // Some rows carry the strike in paise.
  if (*strike > kStrikeScaleAbove) *strike /= 100.0;
  // Zero and negative strikes become "no strike". The negated comparison also catches NaN, which
  // "<= 0.0" would let through.
  if (!(*strike > 0.0)) return std::nullopt;
  return strike;
}

std::string without_eq_suffix(std::string_view text) {
  constexpr std::string_view kSuffix = "-EQ";
  // Repeats until no suffix is left, so "ABC-EQ-EQ" gives "ABC". The match is case-sensitive, and
  // a bare "-EQ" gives an empty text.
  while (text.size() >= kSuffix.size() && text.substr(text.size() - kSuffix.size()) == kSuffix) {
    text.remove_suffix(kSuffix.size());
  }
  return std::string(text);
}

std::optional<InstrumentRecord> row_of(const element& item) {
  object obj;
  if (item.get_object().get(obj) != simdjson::SUCCESS) return std::nullopt;
  const auto token = text_of(member(obj, "token"));
  if (!token) return std::nullopt;
  const std::string exchange(text_of(member(obj, "exch_seg")).value_or("NSE"));
  auto name_value = member(obj, "name");
  // "symbol" is consulted only when the "name" key is absent. A name that is present but no text,
  // such as null, goes straight to the token as the fallback text.
  if (!name_value) name_value = member(obj, "symbol");
  const std::string text(text_of(name_value).value_or(*token));

  InstrumentRecord row;
  row.broker_type = BrokerType::mstock;
  // The exchange is part of the key, so equal tokens on two exchanges stay apart: token 2885 on
  // NSE gives "NSE:2885".
  row.broker_token = fmt::format("{}:{}", exchange, *token);
  row.broker_symbol = text;
  row.amibroker_symbol = without_eq_suffix(text);
  row.name = text;
  row.exchange = exchange;
  row.instrument_type = std::string(text_of(member(obj, "instrumenttype")).value_or("EQ"));
  if (const auto expiry = text_of(member(obj, "expiry"))) {
    if (auto trimmed = trim(*expiry); !trimmed.empty()) row.expiry = std::move(trimmed);
  }
  row.strike = strike_of(member(obj, "strike"));
  const auto lot_text = text_of(member(obj, "lotsize"));
  // A missing, malformed or overflowing lot size costs the row nothing but its own value; the row
  // stays, with a lot of 1.
  row.lot_size = lot_text ? lot_of(*lot_text).value_or(kDefaultLot) : kDefaultLot;
  const auto tick_text = text_of(member(obj, "tick_size"));
  row.tick_size = tick_text ? parse_mstock_decimal(*tick_text).value_or(kDefaultTick) : kDefaultTick;
  return row;
}

std::string error_object_message(const object& obj) {
  auto value = member(obj, "message");
  // Falls back on the absence of "message", not on its type: a message that is no text gives the
  // fixed sentence even when "error" holds one.
  if (!value) value = member(obj, "error");
  if (const auto text = text_of(value)) return std::string(*text);
  return "Unexpected error object from mStock Scrip Master";
}

}  // namespace

Result<std::vector<InstrumentRecord>> parse_mstock_scrip_master(element reply, std::size_t max_rows) {
  if (reply.type() == element_type::OBJECT) {
    return fail(fmt::format("mStock Scrip Master error: {}",
                            error_object_message(reply.get_object().value_unsafe())));
  }
  if (reply.type() != element_type::ARRAY) {
    return fail("Unexpected mStock Scrip Master response format");
  }
  const simdjson::dom::array items = reply.get_array().value_unsafe();
  std::vector<InstrumentRecord> rows;
  // Reserving only avoids regrowth. A max_rows of 0 means no limit, so it must not be taken as the
  // smaller number.
  rows.reserve(max_rows != 0 && max_rows < items.size() ? max_rows : items.size());
  for (element item : items) {
    auto row = row_of(item);
    if (!row) continue;
    rows.push_back(std::move(*row));
    // The limit counts rows kept, not items read, so skipped items do not use it up.
    if (max_rows != 0 && rows.size() >= max_rows) break;
  }
  if (rows.empty()) return fail("mStock Scrip Master returned 0 instruments");
  return rows;
}

Result<std::vector<InstrumentRecord>> parse_mstock_scrip_master_body(std::string& body,
                                                                     std::size_t max_rows) {
  const std::size_t size = body.size();
  // The parser may read up to SIMDJSON_PADDING bytes past the text, so that much capacity must
  // exist. This may move the buffer, hence data() is taken afterwards.
  body.reserve(size + simdjson::SIMDJSON_PADDING);
  // The root element refers to this parser's storage, so the parser has to live until the rows are
  // built.
  simdjson::dom::parser parser;
  element root;
  // The false tells simdjson not to make its own padded copy, which is why the reserve above is
  // required.
  if (auto err = parser.parse(body.data(), size, false).get(root)) {
    return fail(simdjson::error_message(err));
  }
  return parse_mstock_scrip_master(root, max_rows);
}

}  // namespace tarvine
