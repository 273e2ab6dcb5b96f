/*
 * Covers one polling cycle's data work, from watchlist rows to ticks, leaving the sending to the
 * caller. The plan resolves enabled rows into tokens grouped by exchange for the request body, and
 * keeps a map from token back to symbol. The reply is reduced to tokens with a positive price, and
 * the map then gives each quote its symbol again. The plan's map must therefore be kept until the
 * replies have been turned into ticks.
 */
#include "core/brokers/mstock/quote_requests.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/mstock/instrument.h"

namespace tarvine {
namespace {

// A JSON number of any kind, or a numeric text; everything else counts as 0.
double ltp_of(simdjson::dom::element value) {
  // The unchecked reads are valid because each case has just confirmed the type. A result of 0
  // makes the reply parser drop the quote.
  switch (value.type()) {
    case simdjson::dom::element_type::DOUBLE: return value.get_double().value_unsafe();
    case simdjson::dom::element_type::INT64:
      return static_cast<double>(value.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
      return static_cast<double>(value.get_uint64().value_unsafe());
    case simdjson::dom::element_type::STRING:
      return parse_mstock_decimal(value.get_string().value_unsafe()).value_or(0.0);
    default: return 0.0;
  }
}

}  // namespace

std::optional<double> parse_mstock_decimal(std::string_view text) {
  // from_chars takes no '+' but the brokers' number texts may carry one.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this test "+-5" would lose its plus sign and be read as -5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::general);
  // The whole text must be used up: "12.5x" stops at the x and is refused, as is a leading blank,
  // which from_chars does not skip. Values out of range, such as "1e999", fail through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // "inf" and "nan" parse but are no price.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

MstockQuotePlan build_mstock_quote_plan(const std::vector<WatchlistSymbol>& rows) {
  MstockQuotePlan plan;
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    auto instrument = resolve_mstock_instrument(row.broker_token, row.amibroker_symbol);
    // Copied here before the next line moves the token away; in the other order an emptied token
    // could be sent. A row "NSE_FO:123" puts "123" under "NFO".
    plan.exchange_tokens[instrument.exchange].push_back(instrument.token);
    // Keyed by token alone, so if two rows resolve to the same token, the later row's symbol
    // stands.
    plan.token_symbols[std::move(instrument.token)] = row.amibroker_symbol;
  }
  return plan;
}

std::string mstock_quote_body(const std::map<std::string, std::vector<std::string>>& exchange_tokens) {
  nlohmann::json body = nlohmann::json::object();
  // Set up front so that an empty plan still sends an empty object under this key.
  body["exchangeTokens"] = nlohmann::json::object();
  for (const auto& [exchange, tokens] : exchange_tokens) body["exchangeTokens"][exchange] = tokens;
  body["mode"] = "LTP";
  // Tokens come from the user's watchlist: bytes that are not UTF-8 are replaced, not thrown on.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HttpRequest mstock_quote_request(std::string_view api_base, const BrokerCredentials& credentials,
                                 std::string body) {
  HttpRequest request = HttpRequest::get(
      std::string(api_base) + "/instruments/quote",
      {{"X-Mirae-Version", "1"},
       {"Authorization", "Bearer " + trim(credentials.access_token)},
       {"X-PrivateKey", trim(credentials.api_secret)},
       {"Content-Type", "application/json"}});
  // The quote call is a GET that carries a JSON body, so the body is attached after the request is
  // built.
  request.body = std::move(body);
  return request;
}

// No value means the body is not JSON or has no "data.fetched" array; an empty list means the
// array held no usable quote. Single bad items are skipped without spoiling the rest.
std::optional<std::vector<MstockQuote>> parse_mstock_quote_reply(std::string_view body) {
  // Elements and string views point into this parser's memory, so tokens are copied into strings
  // before it goes out of scope.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(body.data(), body.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::array fetched;
  // simdjson carries an error along the chain, so a missing "data" ends in this same branch.
  if (root.at_key("data").at_key("fetched").get_array().get(fetched) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  std::vector<MstockQuote> quotes;
  for (simdjson::dom::element item : fetched) {
    simdjson::dom::object element;
    if (item.get_object().get(element) != simdjson::SUCCESS) continue;
    simdjson::dom::element token_value;
    if (element.at_key("symbolToken").get(token_value) != simdjson::SUCCESS &&
        element.at_key("symboltoken").get(token_value) != simdjson::SUCCESS) {
      continue;
    }
    std::string_view token;
    if (token_value.get_string().get(token) != simdjson::SUCCESS || token.empty()) continue;
    simdjson::dom::element ltp_value;
    const double ltp =
        element.at_key("ltp").get(ltp_value) == simdjson::SUCCESS ? ltp_of(ltp_value) : 0.0;
    // Written as a negation so that a NaN would be dropped too, along with zero, negative and
    // missing prices.
    if (!(ltp > 0.0)) continue;
    quotes.push_back({std::string(token), ltp});
  }
  return quotes;
}

std::vector<LiveTick> mstock_quote_ticks(const std::vector<MstockQuote>& quotes,
                                         const std::map<std::string, std::string>& token_symbols,
                                         std::int64_t received_unix_secs) {
  std::vector<LiveTick> ticks;
  if (quotes.empty()) return ticks;
  // Formatted once, so all ticks of a reply share the same receipt time.
  const std::string time = ist::format_time(received_unix_secs);
  const std::string date = ist::format_date(received_unix_secs);
  ticks.reserve(quotes.size());
  for (const auto& quote : quotes) {
    LiveTick tick;
    tick.broker_key = quote.token;
    const auto mapped = token_symbols.find(quote.token);
    // A token the plan does not know is still passed on, under its own name.
    tick.symbol = mapped != token_symbols.end() ? mapped->second : quote.token;
    tick.time = time;
    tick.date = date;
    tick.source = std::string(kMstockTickSource);
    // The reply parser keeps only one price per quote, so it fills all five price fields.
    tick.last_price = tick.open = tick.high = tick.low = tick.close = quote.ltp;
    tick.time_secs = received_unix_secs;
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

}  // namespace tarvine
