#pragma once
// Upstox V3 market-data frames -> ticks. Binary frames are Protocol Buffers
// messages walked without a schema: the frame's field 2 entries pair an
// instrument key (1) with its feed (2), and the feed's last price and close
// sit together in the first nested message (depth first) whose field 1 is a
// double in range. Text frames are JSON with a "feeds" object. Pure: the
// receipt time comes in; nothing here keeps connection state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/brokers/upstox/protobuf_wire.h"
#include "core/market/live_tick.h"

namespace tarvine {

inline constexpr std::string_view kUpstoxSource = "upstox_ws_v3";

// Instrument key (as subscribed, and with ":" for "|") -> host ticker.
using UpstoxKeyHosts = std::unordered_map<std::string, std::string>;

// The receipt time of one frame and its India-time texts, formatted once per
// second of wall time.
class UpstoxReceiptTime {
 public:
  const UpstoxReceiptTime& update(std::int64_t unix_secs);
  std::int64_t secs() const { return secs_; }
  const std::string& time() const { return time_; }
  const std::string& date() const { return date_; }

 private:
  std::int64_t secs_ = 0;
  bool set_ = false;
  std::string time_;
  std::string date_;
};

struct UpstoxLtpc {
  double last = 0.0;
  double close = 0.0;
  bool operator==(const UpstoxLtpc&) const = default;
};

namespace upstox {

// Nested messages deeper than this are not searched: a hostile frame of
// nested headers must not exhaust the stack.
inline constexpr int kMaxFeedDepth = 100;

// Last price and close (rounded to cents) of one feed message; the close is
// the last price when the message has no usable one.
std::optional<UpstoxLtpc> find_ltpc(Bytes message);

// The first positive "ltp" of a text feed object: its own, else the first
// found in its member objects by ascending name, "ohlc" and "depth" left out.
std::optional<double> find_json_ltp(const nlohmann::json& value);

// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(Bytes bytes);

}  // namespace upstox

// One binary frame; ticks in frame order, those before a fault included.
std::vector<LiveTick> decode_upstox_feed(upstox::Bytes frame, const UpstoxKeyHosts& hosts,
                                         const UpstoxReceiptTime& received);

// One text frame; ticks by ascending key. Not JSON or no "feeds" object: none.
std::vector<LiveTick> decode_upstox_text_frame(std::string_view text, const UpstoxKeyHosts& hosts,
                                               const UpstoxReceiptTime& received);

}  // namespace tarvine
