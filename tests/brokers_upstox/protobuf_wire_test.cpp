// The hand-written wire reader: every read bounds-checked, cursor semantics.
#include "core/brokers/upstox/protobuf_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvine::upstox {
namespace {

Bytes as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpstoxWire, Varints) {
  struct Case {
    std::string bytes;
    std::optional<std::uint64_t> value;
    std::size_t cursor_after;
  } cases[] = {
      {std::string("\x00", 1), 0, 1},
      {"\x7F", 127, 1},
      {"\xAC\x02", 300, 2},
      {"\x96\x01rest", 150, 2},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", UINT64_MAX, 10},
      // The tenth byte only adds its lowest bit.
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", UINT64_MAX, 10},
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x02", 0, 10},
      // Ten continuation bytes fail, having read all ten.
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", std::nullopt, 10},
      // Cut short: fails at the end, past every byte read.
      {"\x80\x80", std::nullopt, 2},
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    std::size_t cursor = 0;
    EXPECT_EQ(read_varint(as_bytes(c.bytes), cursor), c.value) << testing::PrintToString(c.bytes);
    EXPECT_EQ(cursor, c.cursor_after) << testing::PrintToString(c.bytes);
  }
}

TEST(UpstoxWire, FixedAndLengthDelimitedStayInBounds) {
  const std::string eight("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  std::size_t cursor = 0;
  EXPECT_EQ(read_fixed64(as_bytes(eight), cursor), 0x0807060504030201ull);
  EXPECT_EQ(cursor, 8u);
  cursor = 1;
  EXPECT_EQ(read_fixed64(as_bytes(eight), cursor), std::nullopt);
  EXPECT_EQ(cursor, 1u);
  cursor = 4;
  EXPECT_EQ(read_fixed32(as_bytes(eight), cursor), 0x08070605u);
  cursor = 5;
  EXPECT_EQ(read_fixed32(as_bytes(eight), cursor), std::nullopt);
  cursor = 100;  // a cursor past the end never reads
  EXPECT_EQ(read_fixed64(as_bytes(eight), cursor), std::nullopt);

  const std::string body = "\x03" "abcd";
  cursor = 0;
  const auto got = read_length_delimited(as_bytes(body), cursor);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data()), got->size()), "abc");
  EXPECT_EQ(cursor, 4u);
  const std::string too_long = "\x05" "abc";
  cursor = 0;
  EXPECT_EQ(read_length_delimited(as_bytes(too_long), cursor), std::nullopt);
  // A length near 2^64 must not wrap around the bounds check.
  const std::string huge = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01" "ab";
  cursor = 0;
  EXPECT_EQ(read_length_delimited(as_bytes(huge), cursor), std::nullopt);

  cursor = 0;
  const auto tag = read_tag(as_bytes(std::string("\x12")), cursor);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->field, 2u);
  EXPECT_EQ(tag->wire_type, 2u);
}

}  // namespace
}  // namespace tarvine::upstox
