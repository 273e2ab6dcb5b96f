/*
 * Writes Protocol Buffers wire bytes by appending to one string, so fields come out in the order
 * of the calls. The writers return the builder to allow chaining, and a nested message is built
 * first and then added to its parent. Nothing is validated, which lets tests produce broken input
 * through the raw calls. The free functions assemble the feed messages the tests share.
 */
#pragma once
// Builds Protocol Buffers wire bytes for tests, field by field.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tarvine::test {

class Pb {
 public:
  Pb& varint(std::uint64_t field, std::uint64_t value) {
    tag(field, 0);
    raw_varint(value);
    return *this;
  }
  Pb& f64(std::uint64_t field, double value) {
    tag(field, 1);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Fixed-width values go out lowest byte first, independent of the host's byte order.
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(bits >> (8 * i)));
    return *this;
  }
  // Takes the raw 32 bits, not a float.
  Pb& f32(std::uint64_t field, std::uint32_t value) {
    tag(field, 5);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
    return *this;
  }
  Pb& bytes(std::uint64_t field, std::string_view body) {
    tag(field, 2);
    raw_varint(body.size());
    bytes_.append(body);
    return *this;
  }
  // Copies the bytes the body holds now; fields added to it later do not reach this message.
  Pb& message(std::uint64_t field, const Pb& body) { return bytes(field, body.str()); }
  // The field number sits above three bits of wire type, so field 2 with type 2 gives 0x12. Types
  // 6 and 7 are written as asked.
  Pb& tag(std::uint64_t field, unsigned wire_type) {
    raw_varint((field << 3) | wire_type);
    return *this;
  }
  Pb& raw(std::string_view b) {
    bytes_.append(b);
    return *this;
  }
  // Seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes AC
  // 02. Zero still takes one byte.
  Pb& raw_varint(std::uint64_t v) {
    while (v >= 0x80) {
      bytes_.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }

  const std::string& str() const { return bytes_; }
  // A view into the builder, valid only while it lives and is not appended to.
  std::span<const std::uint8_t> span() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::string bytes_;
};

// MarketDataFeedV3 messages by their field numbers.
inline Pb ltpc(double ltp, double cp, std::int64_t ltt = 1766030000000, std::int64_t ltq = 10) {
  Pb m;
  m.f64(1, ltp).varint(2, static_cast<std::uint64_t>(ltt)).varint(3, static_cast<std::uint64_t>(ltq)).f64(4, cp);
  return m;
}

inline Pb ohlc(std::string_view interval, double open, double high, double low, double close,
               std::int64_t vol = 0) {
  Pb m;
  m.bytes(1, interval).f64(2, open).f64(3, high).f64(4, low).f64(5, close)
      .varint(6, static_cast<std::uint64_t>(vol)).varint(7, 1766030000000);
  return m;
}

// Feed.ltpc: the price record alone.
inline Pb ltpc_feed(double ltp, double close) {
  Pb feed;
  feed.message(1, ltpc(ltp, close));
  return feed;
}

// Feed.fullFeed.marketFF with its price record, OHLC list, day volume and open interest.
inline Pb market_feed(const Pb& price, const Pb& ohlc_list, std::int64_t vtt, double oi) {
  Pb market;
  market.message(1, price).message(4, ohlc_list).varint(6, static_cast<std::uint64_t>(vtt)).f64(7, oi);
  Pb full;
  full.message(1, market);
  Pb feed;
  feed.message(2, full);
  return feed;
}

// One entry of the feeds map: key at field 1, feed at field 2. A message repeats such entries at
// its own field 2.
inline Pb entry(std::string_view key, const Pb& feed) {
  Pb e;
  e.bytes(1, key).message(2, feed);
  return e;
}

}  // namespace tarvine::test
