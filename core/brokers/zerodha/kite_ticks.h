#pragma once
// KiteTicker's binary tick frames (big-endian) -> LiveTick, and the text
// messages that subscribe tokens in full mode.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ist.h"
#include "core/brokers/zerodha/kite_tokens.h"
#include "core/market/live_tick.h"

namespace tarvine {

inline constexpr std::string_view kKiteTickSource = "zerodha_ws";

// One tick per usable packet of the frame, in frame order. `received_secs`
// (Unix seconds, read once per frame) stands for packets without a usable
// exchange time. Never reads outside `frame`; unusable packets are skipped.
std::vector<LiveTick> decode_kite_ticks(std::span<const std::uint8_t> frame,
                                        const KiteTokenMap& tokens, std::int64_t received_secs);

// The same decoding for one connection's frames in turn: the India-time texts
// of the last second and day are kept between frames (a feed sends many
// frames a second), and `out` keeps its storage from frame to frame.
class KiteTickDecoder {
 public:
  // Replaces the contents of `out` with the frame's ticks.
  void decode(std::span<const std::uint8_t> frame, const KiteTokenMap& tokens,
              std::int64_t received_secs, std::vector<LiveTick>& out);

 private:
  ist::TimeTexts receipt_, exchange_;
};

// Price divisor of a token's segment (its low byte).
double kite_price_divisor(std::uint32_t token);

// {"a":"subscribe","v":[...]} then {"a":"mode","v":["full",[...]]} per chunk
// of at most 1000 tokens.
std::vector<std::string> kite_subscription_messages(const std::vector<std::uint32_t>& tokens);

}  // namespace tarvine
