#pragma once
// Hand-built KiteTicker frames: big-endian packets of a chosen length with
// fields written at their offsets.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvine::test {

class KitePacket {
 public:
  KitePacket(std::size_t length, std::uint32_t token, std::int32_t last_price)
      : bytes_(length, 0) {
    put(0, token);
    put(4, static_cast<std::uint32_t>(last_price));
  }
  // Writes a 32-bit big-endian value at `offset` (ignored beyond the packet).
  KitePacket& put(std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      if (offset + i < bytes_.size()) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    return *this;
  }
  KitePacket& put_signed(std::size_t offset, std::int32_t value) {
    return put(offset, static_cast<std::uint32_t>(value));
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A frame: count, then length + packet for each. `count` may differ from the
// number of packets given (a frame that lies about its size).
inline std::vector<std::uint8_t> kite_frame(const std::vector<KitePacket>& packets, int count = -1) {
  std::vector<std::uint8_t> out;
  const auto put16 = [&out](std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  put16(count < 0 ? packets.size() : static_cast<std::size_t>(count));
  for (const auto& p : packets) {
    put16(p.bytes().size());
    out.insert(out.end(), p.bytes().begin(), p.bytes().end());
  }
  return out;
}

inline std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tarvine::test
