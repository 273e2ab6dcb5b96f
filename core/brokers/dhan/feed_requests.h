#pragma once
// The pure half of DhanHQ's live feed: the address, the subscription messages,
// the start-up state (instrument list and symbol map) and the keep-alive rule.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/brokers/dhan/instrument.h"
#include "core/brokers/dhan/packet_decoder.h"
#include "core/config/records.h"
#include "core/net/keep_alive.h"

namespace tarvine {

// DhanHQ's version-2 live market feed (host only, no path).
inline constexpr std::string_view kDhanFeedBase = "wss://api-feed.dhan.co";

inline constexpr int kDhanRequestIndex = 17;
inline constexpr int kDhanRequestFull = 21;
inline constexpr std::size_t kDhanSubscriptionBatch = 100;

// "{base}/?version=2&token={}&clientId={}&authType=2", values trimmed and
// percent-encoded. Holds the token: never log it or show it.
std::string dhan_feed_url(std::string_view base, std::string_view access_token,
                          std::string_view client_id);

// {"InstrumentCount":n,"InstrumentList":[...],"RequestCode":code}
std::string dhan_subscription_message(std::span<const DhanInstrument> run, int request_code);
// Index instruments first (code 17), then the others (code 21), 100 a message.
std::vector<std::string> dhan_subscription_messages(std::span<const DhanInstrument> instruments);

struct DhanFeedTargets {
  std::vector<DhanInstrument> instruments;  // watchlist order, duplicates kept
  DhanSymbolMap symbols;                    // "{segment}:{id}" and id -> host ticker
};
// Enabled rows that resolve; NIFTY ("IDX_I", "13" as "NIFTY-I") when none does.
DhanFeedTargets dhan_feed_targets(std::span<const WatchlistSymbol> watchlist);

// Replaces every occurrence of each non-empty secret (as is and percent-encoded)
// with "***", for error texts that may quote the feed address.
std::string dhan_redact(std::string_view text, std::initializer_list<std::string_view> secrets);

// After 25 s without any message the feed pings; when the next 25 s bring
// neither a message nor the pong, the connection is half-open and counts as
// lost: a silent peer is given up 50 s after its last message.
using DhanKeepAlive = FeedKeepAlive;
inline constexpr std::string_view kDhanHalfOpenError = kNoAnswerToPing;

// Reconnect waits in seconds, taken at min(attempt, 5).
inline constexpr int kDhanReconnectDelays[6] = {2, 5, 10, 20, 30, 60};

}  // namespace tarvine
