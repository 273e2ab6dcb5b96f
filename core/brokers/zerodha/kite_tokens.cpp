/*
 * Resolves watchlist rows to numeric instrument tokens and gathers the set to stream. A text pair
 * is tried against the index table first, then as digits after a colon, then as a bare number. Row
 * lookup feeds it the row's zerodha binding or own fields and falls back on the host ticker; the
 * stream builder runs that over the enabled rows and keys names by token for the tick decoder.
 */
#include "core/brokers/zerodha/kite_tokens.h"

#include <array>

#include "core/base/text.h"

namespace tarvine {
namespace {

// The forms must be in upper case: input is upper-cased and then compared exactly.
struct IndexToken {
  std::uint32_t token;
  std::array<std::string_view, 2> token_forms;  // empty entries are unused
  std::array<std::string_view, 3> symbol_forms;
};

// Tried in this order: the first match wins.
constexpr std::array<IndexToken, 8> kKiteIndexTokens = {{
    {256265, {"NSE_INDEX|NIFTY 50", "IDX_I:13"}, {"NIFTY 50", "NIFTY-I", "NIFTY"}},
    {260105, {"NSE_INDEX|NIFTY BANK", "IDX_I:25"}, {"BANKNIFTY-I", "NIFTY BANK", "BANKNIFTY"}},
    {257801, {"NSE_INDEX|NIFTY FIN SERVICE", "IDX_I:27"},
     {"NIFTY FIN SERVICE", "FINNIFTY-I", "FINNIFTY"}},
    {288009, {"NSE_INDEX|NIFTY MID SELECT", "IDX_I:442"}, {"NIFTY MID SELECT", "MIDCPNIFTY", ""}},
    {264969, {"NSE_INDEX|INDIA VIX", "IDX_I:21"}, {"INDIAVIX", "INDIA VIX", ""}},
    {270857, {"", ""}, {"NIFTYNXT50", "NIFTY NEXT 50", ""}},
    {265, {"BSE_INDEX|SENSEX", "IDX_I:51"}, {"SENSEX-I", "SENSEX", ""}},
    {274441, {"BSE_INDEX|BANKEX", "IDX_I:69"}, {"BANKEX-I", "BANKEX", ""}},
}};

template <std::size_t N>
bool any_of_forms(const std::array<std::string_view, N>& forms, std::string_view text) {
  for (std::string_view form : forms) {
    // Without the empty check, a blank token text would match the 270857 entry, whose token forms
    // are both empty.
    if (!form.empty() && form == text) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint32_t> parse_kite_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value far from overflow: 4294967295 passes,
    // 4294967296 does not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> kite_instrument_token(std::string_view token_text,
                                                   std::string_view symbol_text) {
  const std::string_view token_trimmed = trim_view(token_text);
  const std::string t = ascii_upper(token_trimmed);
  const std::string s = ascii_upper(trim_view(symbol_text));
  // The table comes before the digits, so "IDX_I:13" gives 256265 and not 13. A matching symbol is
  // enough, whatever number the token text holds.
  for (const auto& entry : kKiteIndexTokens) {
    if (any_of_forms(entry.token_forms, t) || any_of_forms(entry.symbol_forms, s)) {
      return entry.token;
    }
  }
  // "NSE_EQ:2885" gives 2885. If the part after the first colon is no number, the last line fails
  // too, as a colon is not a digit.
  if (const auto colon = token_trimmed.find(':'); colon != std::string_view::npos) {
    if (auto token = parse_kite_u32(trim_view(token_trimmed.substr(colon + 1)))) return token;
  }
  return parse_kite_u32(token_trimmed);
}

std::optional<std::uint32_t> kite_row_token(const WatchlistSymbol& row) {
  std::string_view token_text = row.broker_token;
  std::string_view symbol_text = row.broker_symbol;
  // A binding replaces both texts together, even where one of its fields is empty.
  if (auto it = row.broker_bindings.find(BrokerType::zerodha); it != row.broker_bindings.end()) {
    token_text = it->second.broker_token;
    symbol_text = it->second.broker_symbol;
  }
  if (auto token = kite_instrument_token(token_text, symbol_text)) return token;
  // With an empty token text only the index table can match here.
  return kite_instrument_token({}, row.amibroker_symbol);
}

KiteStreamTargets kite_stream_targets(const std::vector<WatchlistSymbol>& watchlist) {
  KiteStreamTargets out;
  for (const auto& row : watchlist) {
    if (!row.enabled) continue;
    const auto token = kite_row_token(row);
    if (!token || out.entries.contains(*token)) continue;
    std::string_view token_text = row.broker_token;
    if (auto it = row.broker_bindings.find(BrokerType::zerodha); it != row.broker_bindings.end()) {
      token_text = it->second.broker_token;
    }
    KiteTokenEntry entry;
    // A text with a colon is kept as the row has it, so a row "IDX_I:13" has ticks keyed
    // "IDX_I:13", while a bare number is keyed by its decimal digits.
    entry.broker_key = token_text.find(':') != std::string_view::npos ? std::string(token_text)
                                                                      : std::to_string(*token);
    entry.host_symbol = row.amibroker_symbol;
    out.tokens.push_back(*token);
    out.entries.emplace(*token, std::move(entry));
  }
  // The decoder skips every packet when the map is empty, so the fallback fills both the list and
  // the map.
  if (out.tokens.empty()) {
    out.tokens.push_back(256265);
    out.entries.emplace(256265u, KiteTokenEntry{"NSE:256265", "NIFTY"});
  }
  return out;
}

}  // namespace tarvine
