// The hand-written wire reader: every read bounds-checked, cursor semantics.
#include "core/brokers/upstox/protobuf_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvine::upstox {
namespace {

// Only a view, so the string must outlive every use of the result.
Bytes as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpstoxWire, Varints) {
  // The cursor is checked on failures too, because a varint advances it over the bytes it has read
  // even when it fails. In AC 02 the low seven bits give 44 and the second byte adds 2 * 128,
  // making 300. Strings with a zero byte need an explicit length, or they would end there.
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
  // Only seven bytes remain from here, so the read fails. Unlike a varint, a failed fixed-width
  // read leaves the cursor where it was.
  cursor = 1;
  EXPECT_EQ(read_fixed64(as_bytes(eight), cursor), std::nullopt);
  EXPECT_EQ(cursor, 1u);
  // The last four bytes fit exactly, which guards against a bounds check that is off by one.
  cursor = 4;
  EXPECT_EQ(read_fixed32(as_bytes(eight), cursor), 0x08070605u);
  cursor = 5;
  EXPECT_EQ(read_fixed32(as_bytes(eight), cursor), std::nullopt);
  // In unsigned arithmetic 8 - 100 would be a huge remainder, so a plain subtraction in the bounds
  // check would let this read through.
  cursor = 100;  // a cursor past the end never reads
  EXPECT_EQ(read_fixed64(as_bytes(eight), cursor), std::nullopt);

  // The literal is split because a hex escape would otherwise swallow the letters after it. The
  // length 3 takes "abc" and leaves "d", so the cursor ends at 1 + 3 = 4.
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

  // 0x12 is 18: shifted right by three it gives field 2, and its low three bits give wire type 2.
  cursor = 0;
  const auto tag = read_tag(as_bytes(std::string("\x12")), cursor);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->field, 2u);
  EXPECT_EQ(tag->wire_type, 2u);
}

TEST(UpstoxWire, FieldReaderSkipsEveryWireTypeAndStopsAtFaults) {
  // All tags except the two-byte and cut ones use field 1, so the low three bits choose the case.
  // The nested group reads: open 1, a varint, open 2, close 2, close 1. An end tag has to match
  // the group opened last.
  struct Case {
    std::string label;
    std::string bytes;  // one tag and its value
    bool sound;
  } cases[] = {
      {"varint", std::string("\x08\x96\x01", 3), true},
      {"fixed64", std::string("\x09", 1) + std::string(8, '\x01'), true},
      {"fixed64 cut short", std::string("\x09", 1) + std::string(7, '\x01'), false},
      {"length-delimited", "\x0A\x02" "ab", true},
      {"length past the end", "\x0A\x03" "ab", false},
      {"group with nested fields", std::string("\x0B\x08\x01\x13\x14\x0C", 6), true},
      {"group closed by another field", std::string("\x0B\x14", 2), false},
      {"group never closed", std::string("\x0B\x08\x01", 3), false},
      {"stray end group", std::string("\x0C", 1), false},
      {"fixed32", std::string("\x0D", 1) + std::string(4, '\x02'), true},
      {"fixed32 cut short", std::string("\x0D", 1) + std::string(3, '\x02'), false},
      {"wire type 6", std::string("\x0E\x00", 2), false},
      {"wire type 7", std::string("\x0F\x00", 2), false},
      {"a two-byte tag", std::string("\x80\x01\x00", 3), true},
      {"a cut tag", std::string("\x80", 1), false},
  };
  for (const auto& c : cases) {
    std::size_t fields = 0;
    // The callback's result decides whether reading goes on, so a failed skip makes the whole walk
    // report false.
    const bool sound = for_each_field(as_bytes(c.bytes), [&](std::uint64_t tag, FieldReader& r) {
      ++fields;
      return r.skip(tag);
    });
    EXPECT_EQ(sound, c.sound) << c.label;
    // A sound input counts as one field even when it is a group, because skip consumes the nested
    // fields without calling back.
    if (c.sound) {
      EXPECT_EQ(fields, 1u) << c.label;
    }
  }

  // Values read as the schema says, and a huge length that must not wrap.
  const std::string bytes = std::string("\x09", 1) + std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8) +
                            std::string("\x10\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11);
  // The first value holds the bits 0x3FF0000000000000, which is 1.0 as a double. The second is a
  // ten-byte varint with all 64 bits set, which reads as -1 when signed.
  FieldReader r(as_bytes(bytes));
  std::uint64_t tag = 0;
  double d = 0;
  std::int64_t n = 0;
  // Tag and value reads must alternate, since each continues where the one before stopped.
  ASSERT_TRUE(r.tag(tag));
  EXPECT_EQ(tag, field_tag(1, WireType::Fixed64));
  ASSERT_TRUE(r.float64(d));
  EXPECT_EQ(d, 1.0);
  ASSERT_TRUE(r.tag(tag));
  ASSERT_TRUE(r.int64(n));
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(r.done());
  const std::string huge = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01" "ab";
  // This reader starts directly at a length, with no tag before it. The length is 2^64 - 1 with
  // two bytes left, so adding it to the position would wrap around.
  FieldReader h(as_bytes(huge));
  Bytes body;
  EXPECT_FALSE(h.body(body));
}

}  // namespace
}  // namespace tarvine::upstox
