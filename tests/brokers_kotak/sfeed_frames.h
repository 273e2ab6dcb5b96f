#pragma once
// Hand-built SFeed records for the decoder and stream tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarvine::test {

// A payload of `size` zero bytes with little-endian values put at offsets.
struct Payload {
  std::vector<std::uint8_t> bytes;
  explicit Payload(std::size_t size) : bytes(size, 0) {}
  // Checked: a value past the end is a fault of the fixture, not a short record.
  template <class T>
  Payload& put(std::size_t at, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes.at(at + i) = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
    return *this;
  }
  // A record cut short: its first `size` bytes.
  Payload& cut_to(std::size_t size) {
    if (size < bytes.size()) bytes.resize(size);
    return *this;
  }
};

// One record: length, kind, segment code, sub-kind, two unread bytes, the
// token-name length and name, then the payload. `length` 0: the real length.
inline std::string sfeed_record(std::uint16_t kind, std::uint8_t segment, std::uint8_t sub_kind,
                                const Payload& payload, const std::string& name = "TKN",
                                std::uint16_t length = 0) {
  const std::size_t real = 9 + name.size() + payload.bytes.size();
  const std::uint16_t len = length != 0 ? length : static_cast<std::uint16_t>(real);
  std::string out;
  out += static_cast<char>(len & 0xFF);
  out += static_cast<char>(len >> 8);
  out += static_cast<char>(kind & 0xFF);
  out += static_cast<char>(kind >> 8);
  out += static_cast<char>(segment);
  out += static_cast<char>(sub_kind);
  out += std::string(2, '\x7f');
  out += static_cast<char>(name.size());
  out += name;
  out.append(reinterpret_cast<const char*>(payload.bytes.data()), payload.bytes.size());
  return out;
}

// Index record (kind 7207): prices in the feed's units. A `size` below the
// whole record's cuts the record short; a larger one pads it with zeros.
inline std::string index_record(std::uint8_t segment, std::uint32_t token, std::int32_t ltp,
                                std::int64_t time, std::size_t size = 62) {
  Payload p(std::max<std::size_t>(size, 62));
  p.put<std::uint32_t>(0, token).put<std::int32_t>(4, ltp).put<std::int32_t>(8, ltp - 100);
  p.put<std::int32_t>(12, ltp + 200).put<std::int32_t>(16, ltp - 300).put<std::int32_t>(20, ltp - 50);
  p.put<std::int64_t>(24, time);
  return sfeed_record(7207, segment, 0, p.cut_to(size));
}

// Quote record (kind 7208, sub-kind 1); `size` as for index_record.
inline std::string quote_record(std::uint8_t segment, std::uint32_t token, std::int64_t ltp,
                                std::int64_t time, std::size_t size = 45) {
  Payload p(std::max<std::size_t>(size, 45));
  p.put<std::uint32_t>(0, token).put<std::int64_t>(4, ltp).put<std::uint32_t>(12, 25);
  p.put<std::int64_t>(16, time).put<std::uint32_t>(24, 123456);
  p.put<std::int32_t>(28, 1000).put<std::int32_t>(32, 3000).put<std::int32_t>(36, 500);
  p.put<std::uint8_t>(40, 0xEE).put<std::uint32_t>(41, 245050);
  return sfeed_record(7208, segment, 1, p.cut_to(size));
}

// Full record (kind 7208, sub-kind 2, 4, 8 or 16); `size` as for index_record.
inline std::string full_record(std::uint8_t segment, std::uint8_t sub_kind, std::uint32_t token,
                               std::uint32_t ltp, std::int64_t time28, std::int64_t time36,
                               std::size_t size = 135) {
  Payload p(std::max<std::size_t>(size, 135));
  p.put<std::uint32_t>(0, token).put<std::int64_t>(20, 987654);
  p.put<std::int64_t>(28, time28).put<std::int64_t>(36, time36);
  p.put<std::uint32_t>(44, 10000).put<std::uint32_t>(48, 10100).put<std::uint32_t>(52, 12000);
  p.put<std::uint32_t>(56, 9000).put<std::uint32_t>(60, ltp).put<std::int64_t>(64, 75);
  p.put<std::uint32_t>(94, 4242);
  return sfeed_record(7208, segment, sub_kind, p.cut_to(size));
}

}  // namespace tarvine::test
