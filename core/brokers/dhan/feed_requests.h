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

// Read keep-alive: after 25 s without any message the feed pings; when the
// next wait brings neither a message nor the pong, the connection is
// half-open and counts as lost.
class DhanKeepAlive {
 public:
  enum class Action { SendPing, ConnectionLost };
  void on_message() { ping_outstanding_ = false; }
  // `pongs` is the connection's count of pongs received so far.
  Action on_idle_timeout(std::uint64_t pongs) {
    if (ping_outstanding_ && pongs == pongs_at_ping_) return Action::ConnectionLost;
    ping_outstanding_ = true;
    pongs_at_ping_ = pongs;
    return Action::SendPing;
  }

 private:
  bool ping_outstanding_ = false;
  std::uint64_t pongs_at_ping_ = 0;
};

inline constexpr std::string_view kDhanHalfOpenError = "no data and no pong after a ping";

// Reconnect waits in seconds, taken at min(attempt, 5).
inline constexpr int kDhanReconnectDelays[6] = {2, 5, 10, 20, 30, 60};

}  // namespace tarvine
