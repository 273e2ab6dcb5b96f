/*
 * Builds binary feed packets byte by byte so that tests can feed them to the Dhan code without a
 * server. The constructor writes an 8-byte header into a zeroed buffer, and chained setters then
 * place little-endian values at given offsets. The helper functions use this for ticker, quote and
 * full packets, leaving the bytes they don't set at zero.
 */
#pragma once
// Hand-built DhanHQ feed packets for the tests.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvine::test {

class DhanPacket {
 public:
  // Header layout: code at 0, total size at 1 and 2, segment at 3, id at 4 to 7. A size below 8 is
  // allowed and gives a cut-off header.
  DhanPacket(std::uint8_t code, std::size_t size, std::uint8_t segment, std::uint32_t id)
      : bytes_(size, 0) {
    u8(0, code);
    // With fewer than 3 bytes the length would be written only in part, so it is left out.
    if (size >= 3) u16(1, static_cast<std::uint16_t>(size));
    u8(3, segment);
    u32(4, id);
  }
  DhanPacket& u8(std::size_t at, std::uint8_t v) {
    // Writes past the end are dropped, which is what lets the wider setters work on short packets;
    // a wrong offset therefore goes unreported.
    if (at < bytes_.size()) bytes_[at] = v;
    return *this;
  }
  DhanPacket& u16(std::size_t at, std::uint16_t v) {
    // Low byte first: 805 is 0x0325 and is stored as 25 03, whatever the byte order of the host.
    for (std::size_t i = 0; i < 2; ++i) u8(at + i, static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  DhanPacket& u32(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) u8(at + i, static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Keeps the bit pattern instead of converting the value: 1.0f is 0x3F800000, stored as 00 00 80
  // 3F.
  DhanPacket& f32(std::size_t at, float v) { return u32(at, std::bit_cast<std::uint32_t>(v)); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

inline DhanPacket dhan_ticker(std::uint8_t segment, std::uint32_t id, float price) {
  return DhanPacket(2, 16, segment, id).f32(8, price).u32(12, 1734500000);
}

// Quote: prices at 34 open, 38 close, 42 high, 46 low.
inline DhanPacket dhan_quote(std::uint8_t segment, std::uint32_t id, float price,
                             std::uint16_t qty, std::uint32_t volume, float open, float close,
                             float high, float low) {
  return DhanPacket(4, 50, segment, id)
      .f32(8, price)
      .u16(12, qty)
      .u32(22, volume)
      .f32(34, open)
      .f32(38, close)
      .f32(42, high)
      .f32(46, low);
}

// Full: open interest at 34, prices at 46 open, 50 close, 54 high, 58 low.
inline DhanPacket dhan_full(std::uint8_t segment, std::uint32_t id, float price,
                            std::uint16_t qty, std::uint32_t volume, std::uint32_t oi, float open,
                            float close, float high, float low) {
  return DhanPacket(8, 162, segment, id)
      .f32(8, price)
      .u16(12, qty)
      .u32(22, volume)
      .u32(34, oi)
      .f32(46, open)
      .f32(50, close)
      .f32(54, high)
      .f32(58, low);
}

}  // namespace tarvine::test
