// Feed messages read by the V3 schema, built by hand field by field.
#include "core/brokers/upstox/feed_schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/brokers_upstox/pb.h"

namespace tarvine::upstox {
namespace {

using test::ltpc;
using test::ohlc;
using test::Pb;

// The fixed last member equals the time that test::ohlc writes at field 7, so a decoded bar can be
// compared whole.
Ohlc bar(double o, double h, double l, double c, std::int64_t vol = 0) {
  return {o, h, l, c, vol, 1766030000000};
}

// The defaults stand for members absent from the message: counts read as zero, and the day's bar
// stays empty rather than a bar of zeros.
FeedValues values(FeedKind kind, Ltpc price, std::int64_t vtt = 0, double oi = 0,
                  std::optional<Ohlc> day = std::nullopt) {
  FeedValues v;
  v.kind = kind;
  v.ltpc = price;
  v.vtt = vtt;
  v.oi = oi;
  v.day = day;
  return v;
}

// Field 2 of a feed holds the full feed. Inside it, member 1 is the market feed and member 2 the
// index feed.
Pb full(std::uint64_t member, const Pb& body) {
  Pb f;
  f.message(member, body);
  return Pb().message(2, f);
}

TEST(UpstoxFeedSchema, FeedKinds) {
  Pb wrapped_iep;  // google.protobuf.DoubleValue: its value at field 1
  wrapped_iep.f64(1, 777.25);
  // The wrapper holds its 777.25 at field 1, the same number as ltp in the record around it. A
  // reader that let the nested field leak out would report 777.25 instead of the zero ltp.
  Pb pre_open = ltpc(0, 99.5);
  pre_open.message(5, wrapped_iep);  // iep after the real fields, a zero ltp
  Pb pre_open_first = Pb().message(5, wrapped_iep);
  pre_open_first.f64(1, 101.5).f64(4, 99.5);

  Pb depth;  // bid/ask quotes carry prices at fields 2 and 4
  // Quotes run from 500/501 at i = 0 to 496/505 at i = 4. None of these prices is in the expected
  // values, so taking one for the last price or the close would fail the case.
  for (int i = 0; i < 5; ++i) depth.message(1, Pb().varint(1, 10).f64(2, 500 - i).varint(3, 5).f64(4, 501 + i));
  Pb greeks;
  greeks.f64(1, 0.53).f64(2, -12.5).f64(3, 0.002).f64(4, 9.1).f64(5, 0.3);
  // This list puts the day's bar second and day_first puts it first. Both must give the same bar,
  // so picking by position fails one of them.
  Pb ohlc_list;
  ohlc_list.message(1, ohlc("I1", 1, 2, 0.5, 1.5, 7)).message(1, ohlc("1d", 10, 12, 9, 11, 9000));
  Pb day_first;
  day_first.message(1, ohlc("1d", 10, 12, 9, 11, 9000)).message(1, ohlc("I1", 1, 2, 0.5, 1.5, 7));
  // The capital D in "1D" is deliberate: it is not the interval "1d", so the expected day stays
  // empty.
  Pb no_day;
  no_day.message(1, ohlc("I1", 1, 2, 0.5, 1.5)).message(1, ohlc("1D", 3, 4, 2, 3));
  Pb interval_last;  // the interval after the values is still found
  interval_last.message(1, Pb().f64(2, 10).f64(3, 12).f64(4, 9).f64(5, 11).bytes(1, "1d"));
  // Wire type 7 does not exist, so even skipping the rest of the I1 bar would fail the message.
  // The case succeeds only if the reader leaves that bar as soon as its interval is known.
  Pb other_bar_not_read_on;  // a bar of another interval is not read past its interval
  other_bar_not_read_on.message(1, Pb().bytes(1, "I1").tag(2, 7)).message(1, ohlc("1d", 10, 12, 9, 11, 9000));

  // Fields 2, 3, 5, 8 to 11 and 16 have no place in the expected values. They are here to be
  // passed over without disturbing the price, volume (6), open interest (7) and day's bar (4).
  Pb market;
  market.message(1, ltpc(501.25, 498, 1766030000123, 25)).message(2, depth).message(3, greeks)
      .message(4, ohlc_list).f64(5, 500.1).varint(6, 123456).f64(7, 4500).f64(8, 0.21)
      .f64(9, 1000).f64(10, 2000).f64(11, 777).varint(16, 1);
  // The index feed keeps its bars at field 2, where the market feed has depth, so the field number
  // alone does not tell what a body holds.
  Pb index;
  index.message(1, ltpc(24000.5, 23950, 1766030000000, 0)).message(2, day_first);
  // Here volume and open interest sit at fields 4 and 5, not at 6 and 7 as in the market feed.
  Pb option;
  option.message(1, ltpc(12.35, 11, 1766030000000, 75))
      .message(2, Pb().varint(1, 150).f64(2, 12.3).varint(3, 75).f64(4, 12.4)).message(3, greeks)
      .varint(4, 98765).f64(5, 43210).f64(6, 0.18);
  Pb greeks_only;  // an option before its first trade: no price record at all
  greeks_only.message(3, greeks).varint(4, 0).f64(5, 100);

  struct Case {
    std::string label;
    Pb feed;
    FeedValues want;
  } cases[] = {
      {"price record alone", Pb().message(1, ltpc(250.1234, 249, 5, 3)).varint(4, 0),
       values(FeedKind::ltpc, {250.1234, 5, 3, 249})},
      {"a wrapped iep after the fields is not the last price", Pb().message(1, pre_open),
       values(FeedKind::ltpc, {0, 1766030000000, 10, 99.5})},
      {"a wrapped iep before the fields is not the last price", Pb().message(1, pre_open_first),
       values(FeedKind::ltpc, {101.5, 0, 0, 99.5})},
      {"market full feed", full(1, market),
       values(FeedKind::market_full, {501.25, 1766030000123, 25, 498}, 123456, 4500, bar(10, 12, 9, 11, 9000))},
      {"the day's bar is chosen by interval, not position", full(1, Pb().message(4, day_first)),
       values(FeedKind::market_full, {}, 0, 0, bar(10, 12, 9, 11, 9000))},
      {"no \"1d\" bar, interval compared exactly", full(1, Pb().message(4, no_day)),
       values(FeedKind::market_full, {})},
      {"the interval after the values", full(1, Pb().message(4, interval_last)),
       values(FeedKind::market_full, {}, 0, 0, Ohlc{10, 12, 9, 11, 0, 0})},
      {"another interval's bar is left unread", full(1, Pb().message(4, other_bar_not_read_on)),
       values(FeedKind::market_full, {}, 0, 0, bar(10, 12, 9, 11, 9000))},
      {"index full feed", full(2, index),
       values(FeedKind::index_full, {24000.5, 1766030000000, 0, 23950}, 0, 0, bar(10, 12, 9, 11, 9000))},
      {"first level with greeks", Pb().message(3, option),
       values(FeedKind::first_level, {12.35, 1766030000000, 75, 11}, 98765, 43210)},
      {"greeks without a price record leave the last price absent", Pb().message(3, greeks_only),
       values(FeedKind::first_level, {}, 0, 100)},
      {"empty full feed", Pb().message(2, Pb()), values(FeedKind::full, {})},
      {"empty message", Pb(), values(FeedKind::none, {})},
  };
  for (const auto& c : cases) {
    const auto got = read_feed(c.feed.span());
    // A failed read must stop the test here, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.label;
    EXPECT_EQ(*got, c.want) << c.label;
  }
}

TEST(UpstoxFeedSchema, MergingAndUnknownFields) {
  // Merging works per field: the second half overwrites ltp 10 with 11, while cp 9 from the first
  // half survives and the volume 500 is added.
  Pb first_half;
  first_half.message(1, Pb().f64(1, 10).f64(4, 9));
  Pb second_half;
  second_half.message(1, Pb().f64(1, 11)).varint(6, 500);
  Pb negative;
  // A negative int64 travels as its 64-bit two's complement, so -7 is written as a ten-byte varint
  // and has to come back signed.
  negative.message(1, Pb().f64(1, 5).varint(3, static_cast<std::uint64_t>(-7)));
  negative.varint(6, static_cast<std::uint64_t>(-1));

  // The fields numbered 1 inside groups 24 and 25 belong to those groups, so neither the 5 nor the
  // 6 may be taken as part of the price record. Field 500000 needs a four-byte tag.
  Pb unknown;  // every wire type, a nested group included, around the known fields
  unknown.varint(20, 1).f64(21, 2).f32(22, 3).bytes(23, "x").tag(24, 3).varint(1, 5)
      .tag(25, 3).f64(1, 6).tag(25, 4).tag(24, 4).message(1, ltpc(42, 41)).tag(500000, 0).raw_varint(1);
  // The varint 77 must not become ltp, which stays 0. For cp, the fixed32 is skipped and the
  // double that follows it gives 40.
  Pb wrong_wire;  // ltp as a varint, cp as fixed32: unknown to the schema, skipped
  wrong_wire.message(1, Pb().varint(1, 77).f32(4, 5).f64(4, 40));

  // Repeating the same member merges, but switching to another one starts afresh: after member 3
  // gives way to member 1, neither its volume 9 nor its close 1 remains, and the result is {2, 0,
  // 0, 0}.
  struct Case {
    std::string label;
    Pb feed;
    FeedValues want;
  } cases[] = {
      {"a message seen twice is merged", Pb().message(2, Pb().message(1, first_half)).message(2, Pb().message(1, second_half)),
       values(FeedKind::market_full, {11, 0, 0, 9}, 500)},
      {"a later union member replaces an earlier one",
       Pb().message(3, Pb().message(1, ltpc(1, 1)).varint(4, 9)).message(1, Pb().f64(1, 2)),
       values(FeedKind::ltpc, {2, 0, 0, 0})},
      {"marketFF then indexFF: the index feed alone",
       Pb().message(2, Pb().message(1, Pb().message(1, ltpc(1, 1)).varint(6, 9)).message(2, Pb().message(1, Pb().f64(1, 3)))),
       values(FeedKind::index_full, {3, 0, 0, 0})},
      {"negative int64 counts", full(1, negative), values(FeedKind::market_full, {5, 0, -7, 0}, -1)},
      {"unknown fields of every wire type", unknown, values(FeedKind::ltpc, {42, 1766030000000, 10, 41})},
      {"a known field number with another wire type is unknown", wrong_wire, values(FeedKind::ltpc, {0, 0, 0, 40})},
  };
  for (const auto& c : cases) {
    const auto got = read_feed(c.feed.span());
    ASSERT_TRUE(got) << c.label;
    EXPECT_EQ(*got, c.want) << c.label;
  }
}

TEST(UpstoxFeedSchema, MalformedMessages) {
  // The loop opens kMaxGroupDepth + 2 groups and closes none, so the nesting goes past the limit
  // before the input runs out.
  std::string deep_groups;
  for (int i = 0; i <= kMaxGroupDepth + 1; ++i) deep_groups += Pb().tag(30, 3).str();
  // Several cases put a good price record before the fault. The whole message is still refused, so
  // a caller does not receive values from a half-read feed.
  struct Case {
    std::string label;
    Pb feed;
  } cases[] = {
      {"a double cut short in the price record", Pb().message(1, Pb().tag(1, 1).raw("\x01\x02\x03"))},
      {"a length past the end", Pb().tag(1, 2).raw_varint(50).raw("abc")},
      {"wire type 7", Pb().message(1, ltpc(1, 1)).tag(9, 7)},
      {"wire type 6 deep inside", full(1, Pb().message(4, Pb().message(1, Pb().tag(2, 6))))},
      {"wire type 6 inside the day's bar", full(1, Pb().message(4, Pb().message(1, Pb().bytes(1, "1d").tag(2, 6))))},
      {"a stray end-group tag", Pb().message(1, ltpc(1, 1)).tag(9, 4)},
      {"an end group of another field", Pb().tag(9, 3).tag(8, 4)},
      {"a group that never ends", Pb().tag(9, 3).varint(1, 1)},
      {"groups nested without end", Pb().raw(deep_groups)},
      {"an eleven-byte varint", Pb().tag(20, 0).raw("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01")},
      {"a cut tag", Pb().message(1, ltpc(1, 1)).raw("\x80")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_feed(c.feed.span()), std::nullopt) << c.label;
}

}  // namespace
}  // namespace tarvine::upstox
