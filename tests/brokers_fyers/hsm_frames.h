#pragma once
// Hand-built HSM server frames and access tokens for the FYERS tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/codec.h"

namespace tarvine::test {

class Bytes {
 public:
  Bytes& u8(std::uint8_t v) {
    b_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(v & 0xFF); }
  Bytes& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(v & 0xFFFF); }
  Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& raw(std::string_view s) {
    b_.append(s);
    return *this;
  }
  Bytes& str8(std::string_view s) { return u8(static_cast<std::uint8_t>(s.size())).raw(s); }
  const std::string& str() const { return b_; }
  operator std::string() const { return b_; }

 private:
  std::string b_;
};

inline constexpr std::int32_t kNoValue = INT32_MIN;

inline std::string snapshot(std::uint16_t id, std::string_view name,
                            const std::vector<std::int32_t>& values, std::uint16_t multiplier,
                            std::uint8_t precision,
                            std::initializer_list<std::string_view> strings = {"a", "bc", ""}) {
  Bytes b;
  b.u8('S').u16(id).str8(name).u8(static_cast<std::uint8_t>(values.size()));
  for (auto v : values) b.i32(v);
  b.u16(0xABCD).u16(multiplier).u8(precision);
  for (auto s : strings) b.str8(s);
  return b;
}

inline std::string update(std::uint16_t id, const std::vector<std::int32_t>& values) {
  Bytes b;
  b.u8('U').u16(id).u8(static_cast<std::uint8_t>(values.size()));
  for (auto v : values) b.i32(v);
  return b;
}

inline std::string last_price(std::uint16_t id, std::int32_t ltp) {
  return Bytes().u8('L').u16(id).i32(ltp);
}

inline std::string data_frame(std::uint32_t message_number, std::uint16_t item_count,
                              std::initializer_list<std::string> items) {
  Bytes b;
  b.u16(0).u8(6).u32(message_number).u16(item_count);
  for (const auto& item : items) b.raw(item);
  return b;
}

// A data frame of a connection without acknowledgements: no message number.
inline std::string unnumbered_data_frame(std::uint16_t item_count,
                                         std::initializer_list<std::string> items) {
  Bytes b;
  b.u16(0).u8(6).u16(item_count);
  for (const auto& item : items) b.raw(item);
  return b;
}

// Authentication reply: the first field's value `result`, then the ack interval.
inline std::string auth_reply(std::uint32_t ack_interval, std::string_view result = "K") {
  Bytes b;
  b.u16(0).u8(1).u8(2).u8(1).u16(static_cast<std::uint16_t>(result.size())).raw(result);
  b.u8(2).u16(4).u32(ack_interval);
  return b;
}

// An authentication reply with `field_count` and an interval field of
// `width` bytes (the low bytes of `ack_interval`).
inline std::string auth_reply_with(std::uint8_t field_count, std::uint16_t width,
                                   std::uint32_t ack_interval) {
  Bytes b;
  b.u16(0).u8(1).u8(field_count).u8(1).u16(1).raw("K").u8(2).u16(width);
  for (int i = width - 1; i >= 0; --i) b.u8(static_cast<std::uint8_t>(i < 4 ? ack_interval >> (8 * i) : 0));
  return b;
}

// "header.payload.signature" with the payload's JSON base64url-encoded.
inline std::string jwt(std::string_view payload_json) {
  return "eyJhbGciOiJIUzI1NiJ9." + base64url_encode_unpadded(payload_json) + ".c2ln";
}

// A snapshot value list of `n` values with "ltp" first.
inline std::vector<std::int32_t> values_with_ltp(std::int32_t ltp, std::size_t n = 21) {
  std::vector<std::int32_t> v(n, kNoValue);
  if (n > 0) v[0] = ltp;
  return v;
}

}  // namespace tarvine::test
