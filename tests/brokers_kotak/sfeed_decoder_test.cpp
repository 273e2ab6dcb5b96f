// SFeed binary frames: every record kind over hand-built bytes, divisors,
// malformed and short records, and every truncation of a frame.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/brokers/kotak/sfeed_decoder.h"
#include "tests/brokers_kotak/sfeed_frames.h"

namespace tarvine {
namespace {

using test::full_record;
using test::index_record;
using test::quote_record;

// Feeds hand-built byte frames to the decoder and compares the quotes that come out. A frame is a
// run of records, each with a 9-byte header, a token name and a payload; the decoder steps from
// one to the next by the length in the header. It scales prices by a divisor that comes from the
// session's map or from a default per segment. The tests separate two outcomes: a record that is
// skipped while decoding goes on, and a bad length that ends the frame but keeps the quotes
// already read.
TEST(SFeedDecoder, SegmentNamesAndDivisors) {
  // The position in the array is the segment code. Code 11 and the 255 below come out as nse_cm,
  // the same as codes 0 and 1.
  const char* names[] = {"nse_cm", "nse_cm", "nse_fo", "cde_fo", "nse_com", "bse_cm",
                         "bse_fo", "bse_cd", "bse_co", "mcx_fo", "ncd_co", "nse_cm"};
  for (std::uint8_t code = 0; code < 12; ++code) EXPECT_EQ(sfeed_segment_name(code), names[code]);
  EXPECT_EQ(sfeed_segment_name(255), "nse_cm");

  // The zero entry checks that an unusable divider is ignored: dividing by it would give infinite
  // prices, so mcx_fo falls back to 100. The currency segments cde_fo and bse_cd default to
  // 10,000,000.
  const SFeedDividerMap map = {{"nse_cm", 1000.0}, {"mcx_fo", 0.0}};
  EXPECT_EQ(sfeed_divisor(map, "nse_cm"), 1000.0);
  EXPECT_EQ(sfeed_divisor(map, "mcx_fo"), 100.0);
  EXPECT_EQ(sfeed_divisor(map, "cde_fo"), 10'000'000.0);
  EXPECT_EQ(sfeed_divisor(map, "bse_cd"), 10'000'000.0);
  EXPECT_EQ(sfeed_divisor({}, "nse_fo"), 100.0);
}

// A short record is the whole record cut, written within its own bytes.
TEST(SFeedFixtures, ShortRecordsAreWholeRecordsCut) {
  // Cutting off the 9 header bytes and the 3-byte name leaves the payload, so sizes below are
  // payload sizes and a record is 12 bytes longer.
  const auto payload = [](const std::string& record) { return record.substr(9 + 3); };  // header, "TKN"
  const struct {
    const char* name;
    std::string whole, cut;
    std::size_t size;
  } cases[] = {
      {"index", index_record(0, 1, 100, 5), index_record(0, 1, 100, 5, 61), 61},
      {"quote", quote_record(0, 1, 100, 5), quote_record(0, 1, 100, 5, 44), 44},
      {"quote cut inside its close", quote_record(0, 1, 100, 5), quote_record(0, 1, 100, 5, 42), 42},
      {"full", full_record(0, 4, 1, 100, 5, 0), full_record(0, 4, 1, 100, 5, 0, 134), 134},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(payload(c.cut).size(), c.size);
    EXPECT_EQ(payload(c.cut), payload(c.whole).substr(0, c.size));
    // The first two bytes hold the record length, low byte first, and must match the cut size. The
    // casts matter where char is signed: the cut full record is 134 + 12 = 146 bytes long, and 146
    // would otherwise read as -110.
    EXPECT_EQ(static_cast<unsigned char>(c.cut[0]) | (static_cast<unsigned char>(c.cut[1]) << 8),
              static_cast<int>(c.cut.size()));
  }
  // A four-byte write that runs past a four-byte payload must throw, so a wrong offset in a frame
  // builder fails loudly instead of producing a misleading frame.
  EXPECT_THROW(test::Payload(4).put<std::uint32_t>(1, 7), std::out_of_range);
}

TEST(SFeedDecoder, RecordKinds) {
  const struct {
    const char* label;
    std::string frame;
    // Empty means default divisors. With mcx_fo at 10 the raw last price 100 becomes 10.0, while
    // with the default of 100 it would be 1.0.
    SFeedDividerMap dividers;
    // An empty list means the record is skipped. The time rules differ by kind: an index keeps -7,
    // a quote turns -1 into 0, and a full record takes its second time when the first is 0 and
    // gives 0 when both are negative. Quote records also leave close unscaled: 245050 stays
    // 245050.0 while the last price 245050 becomes 2450.5.
    std::vector<SFeedQuote> expected;
  } cases[] = {
      {"index", index_record(0, 26000, 2250050, 1'700'000'000), {},
       {{"nse_cm", "26000", 22500.5, 0, 22499.5, 22502.5, 22497.5, 22500.0, 0, 0, 1'700'000'000}}},
      {"index keeps a negative time", index_record(5, 1, 7000000, -7), {},
       {{"bse_cm", "1", 70000.0, 0, 69999.0, 70002.0, 69997.0, 69999.5, 0, 0, -7}}},
      {"quote: close is the plain number", quote_record(2, 35001, 245050, 1'700'000'000), {},
       {{"nse_fo", "35001", 2450.5, 25, 10.0, 30.0, 5.0, 245050.0, 123456, 0, 1'700'000'000}}},
      {"quote: negative time is 0", quote_record(9, 5, 100, -1), {{"mcx_fo", 10.0}},
       {{"mcx_fo", "5", 10.0, 25, 100.0, 300.0, 50.0, 245050.0, 123456, 0, 0}}},
      {"full sub-kind 4", full_record(0, 4, 11536, 350025, 1'700'000'100, 5), {},
       {{"nse_cm", "11536", 3500.25, 75, 100.0, 120.0, 90.0, 101.0, 987654, 4242, 1'700'000'100}}},
      {"full: second time when the first is 0", full_record(3, 16, 9, 830000000, 0, 1'600'000'000), {},
       {{"cde_fo", "9", 83.0, 75, 0.001, 0.0012, 0.0009, 0.00101, 987654, 4242, 1'600'000'000}}},
      {"full: both times negative", full_record(6, 2, 9, 100, -5, -9), {},
       {{"bse_fo", "9", 1.0, 75, 100.0, 120.0, 90.0, 101.0, 987654, 4242, 0}}},
      {"full sub-kind 8, divider from the session", full_record(0, 8, 7, 5000, 1, 0), {{"nse_cm", 1000.0}},
       {{"nse_cm", "7", 5.0, 75, 10.0, 12.0, 9.0, 10.1, 987654, 4242, 1}}},
      {"quote record with sub-kind 3 is skipped", test::sfeed_record(7208, 0, 3, test::Payload(200)), {}, {}},
      {"unknown kind", test::sfeed_record(7300, 0, 1, test::Payload(200)), {}, {}},
      {"zero last price", quote_record(0, 1, 0, 5), {}, {}},
      {"negative last price", quote_record(0, 1, -100, 5), {}, {}},
      {"index payload 61 bytes", index_record(0, 1, 100, 5, 61), {}, {}},
      {"quote payload 44 bytes", quote_record(0, 1, 100, 5, 44), {}, {}},
      {"full payload 134 bytes", full_record(0, 4, 1, 100, 5, 0, 134), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto got = decode_sfeed_frame(c.frame, c.dividers);
    // Stops the test on a wrong count, so the loop below cannot read past the end of the expected
    // list.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& g = got[i];
      const auto& e = c.expected[i];
      EXPECT_EQ(g.segment, e.segment);
      EXPECT_EQ(g.token, e.token);
      EXPECT_DOUBLE_EQ(g.last_price, e.last_price);
      EXPECT_EQ(g.last_qty, e.last_qty);
      EXPECT_DOUBLE_EQ(g.open, e.open);
      EXPECT_DOUBLE_EQ(g.high, e.high);
      EXPECT_DOUBLE_EQ(g.low, e.low);
      EXPECT_DOUBLE_EQ(g.close, e.close);
      EXPECT_EQ(g.volume, e.volume);
      EXPECT_EQ(g.open_interest, e.open_interest);
      EXPECT_EQ(g.exchange_time, e.exchange_time);
    }
  }
}

TEST(SFeedDecoder, FullRecordOf135BytesDecodes) {
  // Together with the 134-byte case above, which is skipped, this fixes the shortest full payload
  // that decodes at 135 bytes.
  EXPECT_EQ(decode_sfeed_frame(full_record(0, 4, 1, 100, 5, 0, 135), {}).size(), 1u);
}

TEST(SFeedDecoder, RecordsInOrderAndFrameEnds) {
  const std::string a = quote_record(0, 1, 100, 5);
  const std::string b = index_record(0, 26000, 200, 5);
  // An unknown kind with a valid length, placed between two good records, shows that the decoder
  // steps over it and still reaches b.
  const std::string skipped = test::sfeed_record(7300, 0, 0, test::Payload(10));
  auto tokens = [](const std::vector<SFeedQuote>& q) {
    std::vector<std::string> out;
    for (const auto& x : q) out.push_back(x.token);
    return out;
  };
  EXPECT_EQ(tokens(decode_sfeed_frame(a + skipped + b, {})), (std::vector<std::string>{"1", "26000"}));
  // A second record of length 5 ends the frame; the first is kept.
  EXPECT_EQ(tokens(decode_sfeed_frame(a + test::sfeed_record(7208, 0, 1, test::Payload(45), "", 5) + b, {})),
            (std::vector<std::string>{"1"}));
  // A length running past the end ends it too.
  EXPECT_EQ(tokens(decode_sfeed_frame(a + b.substr(0, b.size() - 1), {})), (std::vector<std::string>{"1"}));
  // A token name longer than the record skips the record only.
  std::string bad_name = a;
  // Byte 8 holds the length of the token name. The record is 57 bytes long, so a name of 200
  // cannot fit, but its own length field is intact and leads the decoder on to b.
  bad_name[8] = static_cast<char>(200);
  EXPECT_EQ(tokens(decode_sfeed_frame(bad_name + b, {})), (std::vector<std::string>{"26000"}));
  EXPECT_TRUE(decode_sfeed_frame(std::string(), {}).empty());
  // Eight bytes are one short of a header, so no record can be read from them.
  EXPECT_TRUE(decode_sfeed_frame(std::string(8, '\x09'), {}).empty());
}

TEST(SFeedDecoder, EveryTruncationStaysInBounds) {
  const std::string frame = index_record(0, 26000, 2250050, 1) + quote_record(2, 35001, 245050, 2) +
                            full_record(0, 4, 11536, 350025, 3, 0);
  // Both ends are included: 0 gives an empty frame and frame.size() the uncut one.
  for (std::size_t n = 0; n <= frame.size(); ++n) {
    // The copy is exactly n bytes long, so a read past it is caught by sanitizers and valgrind.
    const std::vector<std::uint8_t> bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
    const auto got = decode_sfeed_frame(std::span(bytes), {});
    // Counts the records that fit completely in n bytes; a partly present one adds nothing.
    std::size_t whole = 0;
    if (n >= 9 + 3 + 62) ++whole;
    // The second record ends at byte 131: two times 12 bytes of header and name, plus payloads of
    // 62 and 45. From 74 to 130 bytes just the index quote is expected.
    if (n >= 2 * 12 + 62 + 45) ++whole;
    // The full record comes last, so it is complete when nothing has been cut.
    if (n == frame.size()) ++whole;
    EXPECT_EQ(got.size(), whole) << n;
  }
}

}  // namespace
}  // namespace tarvine
