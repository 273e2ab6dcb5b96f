#pragma once
// One Upstox V3 `Feed` message read by the broker's published message schema
// (MarketDataFeedV3): the feed kind, its price record (LTPC), the day's
// traded volume and open interest, and the day's OHLC. Unknown fields are
// skipped; a field whose wire type does not match the schema counts as
// unknown, as protobuf parsers treat it. Pure and allocation-free.

#include <cstdint>
#include <optional>

#include "core/brokers/upstox/protobuf_wire.h"

namespace tarvine::upstox {

// Which member of the Feed union (and of FullFeed's union) the message holds.
enum class FeedKind : std::uint8_t {
  none,         // no union member on the wire
  ltpc,         // Feed.ltpc: the price record only
  full,         // Feed.fullFeed without a member of its own union
  market_full,  // Feed.fullFeed.marketFF
  index_full,   // Feed.fullFeed.indexFF
  first_level,  // Feed.firstLevelWithGreeks
};

// LTPC: proto3 leaves zero values out, so an absent field reads as 0.
struct Ltpc {
  double ltp = 0.0;       // last traded price
  std::int64_t ltt = 0;   // last trade time, Unix milliseconds
  std::int64_t ltq = 0;   // last traded quantity
  double cp = 0.0;        // previous close
  bool operator==(const Ltpc&) const = default;
};

// One OHLC entry of the MarketOHLC list.
struct Ohlc {
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  std::int64_t vol = 0;
  std::int64_t ts = 0;
  bool operator==(const Ohlc&) const = default;
};

struct FeedValues {
  FeedKind kind = FeedKind::none;
  Ltpc ltpc;
  std::int64_t vtt = 0;    // volume traded today (market full feed, first level)
  double oi = 0.0;         // open interest, a double on the wire
  std::optional<Ohlc> day;  // the OHLC entry whose interval is "1d", the last such
  bool operator==(const FeedValues&) const = default;
};

// Merges one Feed message into `into` as protobuf merges a message seen in
// pieces: later fields win, a later union member replaces an earlier one.
// False when a message it reads is malformed; the ones it has no use for
// (depth, greeks, bars of other intervals) are stepped over by their length.
bool merge_feed(Bytes feed, FeedValues& into);

// The values of one Feed message; nullopt when it is malformed.
std::optional<FeedValues> read_feed(Bytes feed);

}  // namespace tarvine::upstox
