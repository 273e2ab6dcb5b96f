#pragma once
// The pure start-up of the FYERS stream: watchlist rows -> FYERS tickers ->
// HSM topics ("sf|{segment}|{code}" for instruments, "if|..." for indices).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/brokers/fyers/hsm_decoder.h"
#include "core/config/records.h"
#include "core/net/http_client.h"

namespace tarvine {

struct FyersIndexTopic {
  std::string_view ticker;
  std::string_view topic;
};
inline constexpr FyersIndexTopic kFyersIndexTopics[] = {
    {"NSE:NIFTY50-INDEX", "if|nse_cm|Nifty 50"},
    {"NSE:NIFTYBANK-INDEX", "if|nse_cm|Nifty Bank"},
    {"NSE:FINNIFTY-INDEX", "if|nse_cm|Nifty Fin Service"},
    {"NSE:INDIAVIX-INDEX", "if|nse_cm|India VIX"},
    {"NSE:MIDCPNIFTY-INDEX", "if|nse_cm|NIFTY MID SELECT"},
    {"BSE:SENSEX-INDEX", "if|bse_cm|SENSEX"},
    {"BSE:BANKEX-INDEX", "if|bse_cm|BANKEX"},
};

// The HSM segment of an instrument code (fytoken) by its first four characters.
std::optional<std::string_view> fyers_segment_of_code(std::string_view code);

struct FyersStreamTargets {
  TickerHosts ticker_hosts;          // FYERS ticker -> host ticker (a later row wins)
  std::vector<std::string> tickers;  // distinct, in watchlist order
};
// The enabled rows; "NSE:NIFTY50-INDEX" as "NIFTY-I" when none is enabled.
FyersStreamTargets fyers_stream_targets(std::span<const WatchlistSymbol> watchlist);

// The index topics whose ticker is in the list (ASCII case ignored), each
// mapped to the ticker as the index table writes it.
TopicTickers fyers_index_topic_tickers(std::span<const std::string> tickers);

// The symbol-token service's Authorization: the bare token without any
// "{app id}:" prefix.
std::string fyers_symbol_token_auth(std::string_view access_token);
// POST "{data_base}/symbol-token" with {"symbols":[tickers...]}.
HttpRequest fyers_symbol_token_request(std::string_view data_base, std::string_view access_token,
                                       std::span<const std::string> tickers);
// Adds the instrument topics of an "ok" reply's "validSymbol"; anything else
// in the body adds nothing.
void add_symbol_token_topics(std::string_view body, TopicTickers& topics);

// The Nifty 50 index topic, when nothing else could be subscribed.
void ensure_default_topic(TopicTickers& topics);

// The topics in groups of at most kFyersSubscribeBatch, in map order.
std::vector<std::vector<std::string>> fyers_topic_batches(const TopicTickers& topics);

}  // namespace tarvine
