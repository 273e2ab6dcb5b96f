#pragma once
// The SFeed stream's pure parts: which rows it subscribes, the frames it
// sends, how it reads the session reply and how a quote becomes a tick.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/brokers/kotak/sfeed_decoder.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"

namespace tarvine {

inline constexpr std::string_view kKotakSFeedMissingCredentials =
    "Missing Kotak UCC or Session SID (run 1-Click TOTP Login first)";
inline constexpr std::string_view kKotakSFeedRejected =
    "Kotak SFeed rejected session (1120). Re-run TOTP login.";
inline constexpr std::string_view kKotakSFeedProxyRequired =
    "Kotak SFeed WebSocket requires proxy_url (fail-closed static-IP routing; set "
    "KOTAK_ALLOW_DIRECT_EGRESS=1 only for local debugging)";
inline constexpr std::string_view kKotakSFeedSource = "KotakSFeed";
// Scrip keys beyond this many (scrip and index keys together) are dropped.
inline constexpr std::size_t kKotakSFeedKeyLimit = 3000;
inline constexpr std::size_t kKotakSFeedBatch = 100;

// The trimmed feed_url when it is at least 2 bytes and begins with "ws", else `fallback`.
std::string kotak_feed_url(std::string_view feed_url, std::string_view fallback);

struct KotakStreamTargets {
  std::map<std::string, WatchlistSymbol> scrip_rows;  // "segment:token" -> row (last one wins)
  std::set<std::string> subscribed_keys;              // "segment|token"
  std::vector<std::string> scrip_keys;                // watchlist order
  std::vector<std::string> index_keys;                // watchlist order, never dropped
};

// The enabled rows that resolve, keyed and de-duplicated.
KotakStreamTargets kotak_stream_targets(const std::vector<WatchlistSymbol>& watchlist);

// The JSON authentication frame (keys in byte order).
std::string kotak_auth_frame(std::string_view session_sid, std::string_view ucc,
                             std::int64_t now_millis);
// One "subscribeScrips" frame per 100 scrip keys, then one "subscribeIndices"
// frame with every index key (when there are any).
std::vector<std::string> kotak_subscription_frames(const std::vector<std::string>& scrip_keys,
                                                   const std::vector<std::string>& index_keys);

struct KotakSessionReply {
  enum class Kind { Ignored, Accepted, Rejected };
  Kind kind = Kind::Ignored;
  SFeedDividerMap dividers;  // Accepted: "exchanges" names (lower case) -> divider above 0
};
// A text frame read while waiting for the session: 1117/1119 accept, 1120 rejects.
KotakSessionReply read_kotak_session_reply(std::string_view text);

// The tick of a quote for its row; `now` stands in for a missing exchange time.
LiveTick kotak_tick(const SFeedQuote& quote, const WatchlistSymbol& row, std::int64_t now);

}  // namespace tarvine
