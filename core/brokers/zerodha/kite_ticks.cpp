/*
 * Decodes binary price frames into ticks and builds the texts that subscribe tokens. The decoder
 * walks a frame packet by packet, looks each token up in the caller's map for the tick's key and
 * symbol, and scales the integer prices by a divisor chosen from the token itself. Its two clocks
 * are the only state kept between frames, so one decoder serves one connection's frames in turn.
 * The free function makes a new decoder for each call and so starts with fresh clocks.
 */
#include "core/brokers/zerodha/kite_ticks.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/ist.h"

namespace tarvine {
namespace {

// Callers check the bounds first.
std::uint32_t u32_at(const std::uint8_t* p) {
  // Each byte is widened to 32 bits unsigned before its shift, as a plain int shifted by 24 could
  // run into the sign bit. The bytes 00 03 E9 09 give 256265.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
std::int32_t i32_at(const std::uint8_t* p) { return static_cast<std::int32_t>(u32_at(p)); }
std::uint16_t u16_at(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t kMinExchangeTime = 1'000'000'000;

constexpr std::size_t kChunk = 1000;
constexpr std::size_t kSmallestPacket = 2 + 8;

}  // namespace

// The low byte alone picks the case: 256265 & 0xFF is 9, so its prices are divided by 100 and a
// raw 2450050 becomes 24500.50.
double kite_price_divisor(std::uint32_t token) {
  switch (token & 0xFF) {
    case 3: return 10'000'000.0;
    case 6:
    case 12: return 10'000.0;
    default: return 100.0;
  }
}

std::vector<LiveTick> decode_kite_ticks(std::span<const std::uint8_t> frame,
                                        const KiteTokenMap& tokens, std::int64_t received_secs) {
  std::vector<LiveTick> out;
  KiteTickDecoder().decode(frame, tokens, received_secs, out);
  return out;
}

void KiteTickDecoder::decode(std::span<const std::uint8_t> frame, const KiteTokenMap& tokens,
                             std::int64_t received_secs, std::vector<LiveTick>& out) {
  // Cleared before the length test, so a frame too short to hold a packet does not leave the
  // previous frame's ticks behind.
  out.clear();
  if (frame.size() <= 3) return;
  const std::size_t count = u16_at(frame.data());
  // The header's count is only a claim: reserve no more ticks than the bytes
  // can hold (each packet is a 2-byte length and at least 8 bytes).
  out.reserve(std::min(count, (frame.size() - 2) / kSmallestPacket));

  std::size_t pos = 2;
  std::size_t seen = 0;
  // pos never passes frame.size(), so the unsigned subtraction cannot wrap.
  while (seen < count && frame.size() - pos >= 2) {
    const std::size_t len = u16_at(frame.data() + pos);
    const std::size_t start = pos + 2;
    // A length that runs past the frame ends the walk, since the next packet's start is unknown;
    // ticks already decoded stay in out.
    if (len > frame.size() - start) break;
    // Advanced before the checks below, so that each continue moves on to the next packet.
    pos = start + len;
    ++seen;
    // The reads below rely on this test: each offset used for a length lies inside it, such as
    // bytes 128 to 131 of a 184-byte packet.
    if (len != 8 && len != 28 && len != 32 && len != 44 && len != 184) continue;
    const std::uint8_t* p = frame.data() + start;
    const std::uint32_t token = u32_at(p);
    // Tested on the wire's integer (the same test as on the price, as the
    // divisor is positive) so that no packet waits for a division to be skipped.
    const std::int32_t raw_last = i32_at(p + 4);
    if (raw_last <= 0 || tokens.empty()) continue;
    const double divisor = kite_price_divisor(token);
    const double last = raw_last / divisor;
    const auto entry = tokens.find(token);
    if (entry == tokens.end()) continue;

    LiveTick& tick = out.emplace_back();
    tick.last_price = last;
    // An 8-byte packet keeps these values, so all four prices equal the last one.
    double open = last, high = last, low = last, close = last;
    std::uint32_t exchange_time = 0;
    switch (len) {
      case 28:
      case 32:
        high = i32_at(p + 8) / divisor;
        low = i32_at(p + 12) / divisor;
        open = i32_at(p + 16) / divisor;
        close = i32_at(p + 20) / divisor;
        if (len == 32) exchange_time = u32_at(p + 28);
        break;
      case 44:
      case 184:
        tick.last_qty = u32_at(p + 8);
        tick.volume = u32_at(p + 16);
        open = i32_at(p + 28) / divisor;
        high = i32_at(p + 32) / divisor;
        low = i32_at(p + 36) / divisor;
        close = i32_at(p + 40) / divisor;
        if (len == 184) {
          tick.open_interest = u32_at(p + 48);
          exchange_time = u32_at(p + 60);
          tick.bid = i32_at(p + 68) / divisor;
          tick.ask = i32_at(p + 128) / divisor;
        }
        break;
      default: break;  // 8: the last price only
    }
    // A zero or negative price gives way to the last price. Bid and ask do not pass through here
    // and may stay zero.
    const auto or_last = [last](double v) { return v > 0.0 ? v : last; };
    tick.open = or_last(open);
    tick.high = or_last(high);
    tick.low = or_last(low);
    tick.close = or_last(close);
    // The receipt time is converted only when a packet lacks an exchange time.
    const ist::TimeTexts& clock = exchange_time > kMinExchangeTime
                                      ? exchange_.update(exchange_time)
                                      : receipt_.update(received_secs);
    tick.time_secs = clock.secs();
    tick.time = clock.time();
    tick.date = clock.date();
    tick.broker_key = entry->second.broker_key;
    tick.symbol = entry->second.host_symbol;
    tick.source = kKiteTickSource;
  }
}

std::vector<std::string> kite_subscription_messages(const std::vector<std::uint32_t>& tokens) {
  std::vector<std::string> out;
  // 2500 tokens make three chunks of 1000, 1000 and 500, hence six messages; no tokens make none.
  for (std::size_t begin = 0; begin < tokens.size(); begin += kChunk) {
    const std::size_t end = std::min(tokens.size(), begin + kChunk);
    const std::string list =
        fmt::format("[{}]", fmt::join(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                                      tokens.begin() + static_cast<std::ptrdiff_t>(end), ","));
    // Doubled braces are fmt's escape for a single literal brace.
    out.push_back(fmt::format(R"({{"a":"subscribe","v":{}}})", list));
    out.push_back(fmt::format(R"({{"a":"mode","v":["full",{}]}})", list));
  }
  return out;
}

}  // namespace tarvine
