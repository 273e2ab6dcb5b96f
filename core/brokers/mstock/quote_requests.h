#pragma once
// The pure half of mStock's quote poller: which tokens it asks for, the
// request it sends every cycle, and the ticks a reply gives.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/net/http_client.h"

namespace tarvine {

inline constexpr std::string_view kMstockTickSource = "mstock_rest";

struct MstockQuotePlan {
  // Exchange code -> tokens in watchlist order (a token named twice is listed twice).
  std::map<std::string, std::vector<std::string>> exchange_tokens;
  // Token -> host ticker; a later row with the same token wins.
  std::map<std::string, std::string> token_symbols;
};

// The enabled rows only, each through resolve_mstock_instrument.
MstockQuotePlan build_mstock_quote_plan(const std::vector<WatchlistSymbol>& rows);

// {"exchangeTokens":{...},"mode":"LTP"}, compact, keys in byte order.
std::string mstock_quote_body(const std::map<std::string, std::vector<std::string>>& exchange_tokens);

// GET "{base}/instruments/quote" carrying `body`, with the version, the
// trimmed bearer token, the trimmed private key and the content type.
HttpRequest mstock_quote_request(std::string_view api_base, const BrokerCredentials& credentials,
                                 std::string body);

struct MstockQuote {
  std::string token;
  double ltp = 0.0;
  bool operator==(const MstockQuote&) const = default;
};

// Every element of "data" -> "fetched" with a non-empty text token and an
// ltp above 0, in order; nullopt when the body is not JSON or has no such array.
std::optional<std::vector<MstockQuote>> parse_mstock_quote_reply(std::string_view body);

// One tick per quote, all stamped with `received_unix_secs`.
std::vector<LiveTick> mstock_quote_ticks(const std::vector<MstockQuote>& quotes,
                                         const std::map<std::string, std::string>& token_symbols,
                                         std::int64_t received_unix_secs);

// A decimal number as mStock writes it in texts: optional sign, digits,
// fraction, exponent; the whole text, no blanks; finite only.
std::optional<double> parse_mstock_decimal(std::string_view text);

}  // namespace tarvine
