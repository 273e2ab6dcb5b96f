/*
 * Turns one binary feed message into a LiveTick, an Error for a server disconnect, or nothing when
 * the message is too short, of another kind or without a usable price. The first byte selects the
 * layout, whose minimum size is checked before its fields are read, so the reads by fixed offset
 * stay in bounds. Prices pass through dhan_price, then segment and security id form the key that
 * is looked up in the symbol map. The receipt time comes from the caller, and no state is kept
 * between messages.
 */
#include "core/brokers/dhan/packet_decoder.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/base/ist.h"
#include "core/brokers/dhan/instrument.h"

namespace tarvine {
namespace {

// Assembles the value byte by byte, lowest first, so the result does not depend on the host's byte
// order or on alignment: bytes 0x39 0x30 give 0x3039 = 12345. The caller must have checked that
// offset + sizeof(T) lies within m.
template <class T>
T read_le(std::span<const std::uint8_t> m, std::size_t offset) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | static_cast<T>(static_cast<T>(m[offset + i]) << (8 * i)));
  }
  return value;
}

float read_float(std::span<const std::uint8_t> m, std::size_t offset) {
  return std::bit_cast<float>(read_le<std::uint32_t>(m, offset));
}

constexpr std::uint8_t kTicker = 2;
constexpr std::uint8_t kQuote = 4;
constexpr std::uint8_t kFull = 8;
constexpr std::uint8_t kDisconnect = 50;

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTickerSize = 16;
constexpr std::size_t kQuoteSize = 50;
constexpr std::size_t kFullSize = 162;
constexpr std::size_t kDisconnectSize = 10;

bool usable(double price) { return std::isfinite(price) && price > 0.0; }

// Day open/high/low/close fall back to the last price when the feed sends none.
double or_last(float raw, double last) {
  // The test comes after the rounding, so a raw 0.00001 becomes 0 and gives way to the last price.
  const double p = dhan_price(raw);
  return usable(p) ? p : last;
}

// Byte positions of the four day prices. The decoder fills this by position, so the member order
// (close before high and low) must match its initialisers.
struct Offsets {
  std::size_t open, close, high, low;
};

}  // namespace

double dhan_price(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  // The float's shortest decimal form is the price the server encoded
  // (24567.35f, not its binary neighbour 24567.349609375).
  char text[32];
  // The shortest form of a finite float takes about 15 characters at most, so the buffer cannot
  // run out.
  const auto written = std::to_chars(text, text + sizeof text, value);
  double shortest = 0.0;
  std::from_chars(text, written.ptr, shortest);
  return std::round(shortest * 10000.0) / 10000.0;
}

std::string dhan_disconnect_error(std::uint16_t reason_code) {
  return fmt::format("Dhan WebSocket server disconnect packet received (code {})", reason_code);
}

DhanPacketResult decode_dhan_packet(std::span<const std::uint8_t> message,
                                    const DhanSymbolMap& symbols, std::int64_t now_secs) {
  return decode_dhan_packet(message, symbols, ist::TimeTexts(now_secs));
}

DhanPacketResult decode_dhan_packet(std::span<const std::uint8_t> m, const DhanSymbolMap& symbols,
                                    const ist::TimeTexts& received) {
  if (m.size() < kHeaderSize) return std::monostate{};
  const std::uint8_t code = m[0];

  // A disconnect is answered before a tick is built; its reason is the 16-bit number right after
  // the header.
  if (code == kDisconnect) {
    if (m.size() < kDisconnectSize) return std::monostate{};
    return fail(dhan_disconnect_error(read_le<std::uint16_t>(m, 8)));
  }

  LiveTick tick;
  switch (code) {
    case kTicker: {
      if (m.size() < kTickerSize) return std::monostate{};
      // Checked after rounding: a price that rounds to 0 is no price.
      const double p = dhan_price(read_float(m, 8));
      if (!usable(p)) return std::monostate{};
      // Just one price is read from this packet, so it also stands in for the day's open, high,
      // low and close.
      tick.last_price = tick.open = tick.high = tick.low = tick.close = p;
      break;
    }
    case kQuote:
    case kFull: {
      const bool full = code == kFull;
      if (m.size() < (full ? kFullSize : kQuoteSize)) return std::monostate{};
      const double p = dhan_price(read_float(m, 8));
      if (!usable(p)) return std::monostate{};
      // The full layout has its day prices 12 bytes later than the quote layout: bytes 34 to 37
      // are the open interest there, but the day's open in a quote packet.
      const Offsets at = full ? Offsets{46, 50, 54, 58} : Offsets{34, 38, 42, 46};
      tick.last_price = p;
      tick.last_qty = read_le<std::uint16_t>(m, 12);
      tick.volume = read_le<std::uint32_t>(m, 22);
      tick.open_interest = full ? read_le<std::uint32_t>(m, 34) : 0;
      tick.open = or_last(read_float(m, at.open), p);
      tick.close = or_last(read_float(m, at.close), p);
      tick.high = or_last(read_float(m, at.high), p);
      tick.low = or_last(read_float(m, at.low), p);
      break;
    }
    default:
      return std::monostate{};
  }

  const std::string_view segment = dhan_segment_name(m[3]);
  const std::uint32_t security_id = read_le<std::uint32_t>(m, 4);

  // "{segment}:{id}" on the stack; the longest is "NSE_CURRENCY:4294967295".
  char key[32];
  // The copy has no bound of its own: name, colon and up to ten digits must fit in 32 bytes, so a
  // segment name may have at most 21 characters.
  std::memcpy(key, segment.data(), segment.size());
  key[segment.size()] = ':';
  char* const id_begin = key + segment.size() + 1;
  char* const id_end = std::to_chars(id_begin, key + sizeof key, security_id).ptr;
  const std::string_view key_text(key, static_cast<std::size_t>(id_end - key));
  const std::string_view id_text(id_begin, static_cast<std::size_t>(id_end - id_begin));

  auto found = symbols.find(key_text);
  // The key with the segment takes precedence, since a bare id does not tell segments apart. With
  // no match for either, the key itself becomes the symbol and the tick is still delivered.
  if (found == symbols.end()) found = symbols.find(id_text);
  tick.broker_key.assign(key_text);
  if (found != symbols.end()) {
    tick.symbol = found->second;
  } else {
    tick.symbol.assign(key_text);
  }
  tick.time = received.time();
  tick.date = received.date();
  tick.source.assign(kDhanSource);
  tick.bid = 0.0;
  tick.ask = 0.0;
  tick.time_secs = received.secs();
  return tick;
}

}  // namespace tarvine
