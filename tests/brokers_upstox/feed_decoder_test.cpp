// Binary and text market-data frames, built by hand.
#include "core/brokers/upstox/feed_decoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "core/base/ist.h"
#include "tests/brokers_upstox/pb.h"

namespace tarvine {
namespace {

using test::entry;
using test::ltpc_feed;
using test::Pb;

constexpr std::int64_t kNow = 1'766'030'000;

const UpstoxKeyHosts& hosts() {
  static const UpstoxKeyHosts h{{"NSE_EQ|INE002A01018", "RELIANCE"},
                                {"NSE_EQ:INE002A01018", "RELIANCE"},
                                {"NSE_INDEX|Nifty 50", "NIFTY-I"}};
  return h;
}

UpstoxReceiptTime receipt() {
  UpstoxReceiptTime r;
  r.update(kNow);
  return r;
}

struct Want {
  std::string key, symbol;
  double last, close;
};

void expect_ticks(const std::vector<LiveTick>& got, const std::vector<Want>& want,
                  const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].broker_key, want[i].key) << label;
    EXPECT_EQ(got[i].symbol, want[i].symbol) << label;
    EXPECT_DOUBLE_EQ(got[i].last_price, want[i].last) << label;
    EXPECT_DOUBLE_EQ(got[i].close, want[i].close) << label;
  }
}

TEST(UpstoxFeedDecoder, TickCarriesEveryField) {
  Pb frame;
  frame.varint(1, 1).message(2, entry("NSE_EQ|INE002A01018", ltpc_feed(2500.456, 2490.1)))
      .varint(3, 1766030000123);
  const auto ticks = decode_upstox_feed(frame.span(), hosts(), receipt());
  ASSERT_EQ(ticks.size(), 1u);
  LiveTick want;
  want.broker_key = "NSE_EQ|INE002A01018";
  want.symbol = "RELIANCE";
  want.time = ist::format_time(kNow);
  want.date = ist::format_date(kNow);
  want.source = "upstox_ws_v3";
  want.last_price = want.open = want.high = want.low = 2500.46;
  want.close = 2490.1;
  want.time_secs = kNow;
  EXPECT_EQ(ticks[0], want);
}

TEST(UpstoxFeedDecoder, BinaryFrames) {
  Pb truncated_nested;  // a field-1 double cut short inside a nested message
  truncated_nested.tag(1, 1).raw("\x01\x02\x03");
  Pb feed_after_bad_nested;
  feed_after_bad_nested.message(3, truncated_nested).f64(1, 100.0);

  Pb outer_then_nested;  // the nested message's values win
  Pb inner;
  inner.f64(1, 300.0).f64(4, 299.0);
  outer_then_nested.f64(1, 200.0).f64(4, 199.0).message(5, inner);

  Pb only_out_of_range;
  only_out_of_range.f64(1, 0.05).f64(1, 10'000'000.0).f64(1, -5.0).f64(4, 100.0);

  Pb later_field_wins;
  later_field_wins.f64(1, 10.0).f64(1, 11.0).f64(4, 9.0).f64(4, 12.375);

  Pb with_fixed32;
  with_fixed32.f32(7, 5).varint(8, 9).f64(1, 55.5);

  Pb key_replaced;
  key_replaced.bytes(1, "OLD|1").bytes(1, "NSE_INDEX|Nifty 50").message(2, ltpc_feed(24000.5, 0));

  Pb no_key, empty_key, no_feed;
  no_key.message(2, ltpc_feed(1, 1));
  empty_key.bytes(1, "").message(2, ltpc_feed(100, 1));
  no_feed.bytes(1, "NSE_INDEX|Nifty 50");

  Pb bad_utf8;
  bad_utf8.bytes(1, "NSE\xFF|X\xE2\x82").message(2, ltpc_feed(10, 0));

  Pb entry_with_group;  // a group ends the entry before its feed
  entry_with_group.bytes(1, "NSE_EQ|A").tag(9, 3).message(2, ltpc_feed(10, 0));

  struct Case {
    std::string label;
    Pb frame;
    std::vector<Want> want;
  } cases[] = {
      {"two entries in order",
       Pb().message(2, entry("NSE_INDEX|Nifty 50", ltpc_feed(24000.5, 23950)))
           .message(2, entry("NSE_EQ|INE002A01018", ltpc_feed(2500, 2490))),
       {{"NSE_INDEX|Nifty 50", "NIFTY-I", 24000.5, 23950},
        {"NSE_EQ|INE002A01018", "RELIANCE", 2500, 2490}}},
      {"colon key found by its bar form, unknown key as itself",
       Pb().message(2, entry("NSE_INDEX:Nifty 50", ltpc_feed(1, 1)))
           .message(2, entry("BSE_EQ:500325", ltpc_feed(2, 2))),
       {{"NSE_INDEX:Nifty 50", "NIFTY-I", 1, 1}, {"BSE_EQ:500325", "BSE_EQ:500325", 2, 2}}},
      {"rounding and close fallback",
       Pb().message(2, entry("NSE_EQ|A", ltpc_feed(250.1234, 0)))
           .message(2, entry("NSE_EQ|B", ltpc_feed(250.125, 20'000'000)))
           .message(2, entry("NSE_EQ|C", ltpc_feed(0.06, 0.07))),
       {{"NSE_EQ|A", "NSE_EQ|A", 250.12, 250.12},
        {"NSE_EQ|B", "NSE_EQ|B", 250.13, 250.13},
        {"NSE_EQ|C", "NSE_EQ|C", 0.06, 0.07}}},
      {"bounds are strict", Pb().message(2, entry("NSE_EQ|A", only_out_of_range)), {}},
      {"later in-range values replace earlier ones",
       Pb().message(2, entry("NSE_EQ|A", later_field_wins)), {{"NSE_EQ|A", "NSE_EQ|A", 11, 12.38}}},
      {"nested message wins over its parent's own price",
       Pb().message(2, entry("NSE_EQ|A", outer_then_nested)), {{"NSE_EQ|A", "NSE_EQ|A", 300, 299}}},
      {"a bad nested message does not stop its parent",
       Pb().message(2, entry("NSE_EQ|A", feed_after_bad_nested)), {{"NSE_EQ|A", "NSE_EQ|A", 100, 100}}},
      {"32-bit and varint fields inside a feed are stepped over",
       Pb().message(2, entry("NSE_EQ|A", with_fixed32)), {{"NSE_EQ|A", "NSE_EQ|A", 55.5, 55.5}}},
      {"a top-level 32-bit field ends the frame",
       Pb().message(2, entry("NSE_EQ|A", ltpc_feed(1, 1))).f32(4, 7)
           .message(2, entry("NSE_EQ|B", ltpc_feed(2, 2))),
       {{"NSE_EQ|A", "NSE_EQ|A", 1, 1}}},
      {"a top-level 64-bit field ends the frame",
       Pb().f64(9, 1.0).message(2, entry("NSE_EQ|B", ltpc_feed(2, 2))), {}},
      {"a later key replaces an earlier one", Pb().message(2, key_replaced),
       {{"NSE_INDEX|Nifty 50", "NIFTY-I", 24000.5, 24000.5}}},
      {"entries without key or feed give nothing",
       Pb().message(2, no_key).message(2, empty_key).message(2, no_feed), {}},
      {"invalid UTF-8 in a key becomes U+FFFD", Pb().message(2, bad_utf8),
       {{"NSE\xEF\xBF\xBD|X\xEF\xBF\xBD", "NSE\xEF\xBF\xBD|X\xEF\xBF\xBD", 10, 10}}},
      {"a group ends the entry", Pb().message(2, entry_with_group), {}},
      {"other length-delimited top-level fields are skipped",
       Pb().bytes(5, "junk\xFF").message(2, entry("NSE_EQ|A", ltpc_feed(3, 3))),
       {{"NSE_EQ|A", "NSE_EQ|A", 3, 3}}},
      {"an entry body running past the frame ends it",
       Pb().message(2, entry("NSE_EQ|A", ltpc_feed(1, 1))).tag(2, 2).raw_varint(500).raw("abc"),
       {{"NSE_EQ|A", "NSE_EQ|A", 1, 1}}},
      {"an over-long top-level varint value is stepped over",
       Pb().tag(1, 0).raw("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF")
           .message(2, entry("NSE_EQ|A", ltpc_feed(4, 4))),
       {{"NSE_EQ|A", "NSE_EQ|A", 4, 4}}},
      {"empty frame", Pb(), {}},
  };
  for (const auto& c : cases) {
    expect_ticks(decode_upstox_feed(c.frame.span(), hosts(), receipt()), c.want, c.label);
  }
}

TEST(UpstoxFeedDecoder, EveryTruncationStaysInBoundsAndKeepsWholeEntries) {
  Pb frame;
  frame.message(2, entry("NSE_INDEX|Nifty 50", ltpc_feed(24000.5, 23950)))
      .message(2, entry("NSE_EQ|INE002A01018", ltpc_feed(2500, 2490)));
  const std::string& bytes = frame.str();
  const std::size_t first_end = Pb().message(2, entry("NSE_INDEX|Nifty 50", ltpc_feed(24000.5, 23950))).str().size();
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    // A heap copy of exactly n bytes, so a read past it would be a real overrun.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const auto ticks = decode_upstox_feed(cut, hosts(), receipt());
    const std::size_t want = n == bytes.size() ? 2 : n >= first_end ? 1 : 0;
    EXPECT_EQ(ticks.size(), want) << "length " << n;
  }
}

TEST(UpstoxFeedDecoder, MutatedFramesNeverReadOutOfBounds) {
  Pb frame;
  frame.varint(1, 1).message(2, entry("NSE_INDEX|Nifty 50", ltpc_feed(24000.5, 23950)))
      .message(2, entry("NSE_EQ|INE002A01018", ltpc_feed(2500, 2490))).varint(3, 1766030000123);
  std::mt19937 rng(7);
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::uint8_t> bytes(frame.str().begin(), frame.str().end());
    for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
      bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    }
    bytes.resize(rng() % (bytes.size() + 1));
    bytes.shrink_to_fit();  // exactly sized, so an overrun leaves the allocation
    for (const auto& tick : decode_upstox_feed(bytes, hosts(), receipt())) {
      EXPECT_GT(tick.last_price, 0.05);
      EXPECT_LT(tick.last_price, 10'000'000.0);
    }
  }
}

TEST(UpstoxFeedDecoder, DeepNestingNeitherCrashesNorIsSearchedForever) {
  auto nested = [](int depth) {
    std::string body = Pb().f64(1, 42.0).str();
    for (int i = 0; i < depth; ++i) body = Pb().bytes(1, body).str();
    return Pb().message(2, Pb().bytes(1, "NSE_EQ|A").bytes(2, body));
  };
  EXPECT_EQ(decode_upstox_feed(nested(50).span(), hosts(), receipt()).size(), 1u);
  EXPECT_TRUE(decode_upstox_feed(nested(upstox::kMaxFeedDepth + 5).span(), hosts(), receipt()).empty());
}

TEST(UpstoxFeedDecoder, FindLtpcOnItsOwn) {
  EXPECT_EQ(upstox::find_ltpc({}), std::nullopt);
  EXPECT_EQ(upstox::find_ltpc(Pb().f64(4, 10).span()), std::nullopt);  // a close alone
  // A failed tag read gives none even after a price was found.
  EXPECT_EQ(upstox::find_ltpc(Pb().f64(1, 10).raw("\x80").span()), std::nullopt);
  EXPECT_EQ(upstox::find_ltpc(Pb().f64(1, 10).tag(3, 6).span()), std::nullopt);
  EXPECT_EQ(upstox::find_ltpc(Pb().f64(1, 10).tag(3, 5).raw("\x01").span()), std::nullopt);
  EXPECT_EQ(upstox::find_ltpc(Pb().f64(1, 10).f64(4, 9).span()), (UpstoxLtpc{10, 9}));
}

TEST(UpstoxFeedDecoder, TextFrames) {
  struct Case {
    std::string label, text;
    std::vector<Want> want;
  } cases[] = {
      {"own ltp, exact host lookup, ascending keys",
       R"({"feeds":{"NSE_INDEX|Nifty 50":{"ltp":24000.1234},"NSE_EQ|INE002A01018":{"ltp":2500}},"type":"live_feed"})",
       {{"NSE_EQ|INE002A01018", "RELIANCE", 2500, 2500},
        {"NSE_INDEX|Nifty 50", "NIFTY-I", 24000.1234, 24000.1234}}},
      {"no colon retry for text keys", R"({"feeds":{"NSE_INDEX:Nifty 50":{"ltp":1}}})",
       {{"NSE_INDEX:Nifty 50", "NSE_INDEX:Nifty 50", 1, 1}}},
      {"ltp nested in another member",
       R"({"feeds":{"K":{"ltp":0,"ff":{"marketFF":{"ltpc":{"ltp":12.5}}}}}})", {{"K", "K", 12.5, 12.5}}},
      {"ohlc and depth are not searched",
       R"({"feeds":{"K":{"ltp":0,"ohlc":{"ltp":5},"depth":{"ltp":6}}}})", {}},
      {"negative and text ltp passed over",
       R"({"feeds":{"K":{"ltp":-1,"a":{"ltp":"7"},"b":{"ltp":8}}}})", {{"K", "K", 8, 8}}},
      {"arrays are not searched", R"({"feeds":{"K":{"list":[{"ltp":9}]}}})", {}},
      {"not JSON", "{feeds", {}},
      {"no feeds", R"({"type":"market_info"})", {}},
      {"feeds not an object", R"({"feeds":[1]})", {}},
      {"not an object", "[1,2]", {}},
  };
  for (const auto& c : cases) {
    expect_ticks(decode_upstox_text_frame(c.text, hosts(), receipt()), c.want, c.label);
  }
  const auto ticks = decode_upstox_text_frame(R"({"feeds":{"K":{"ltp":3}}})", hosts(), receipt());
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].source, "upstox_ws_v3");
  EXPECT_DOUBLE_EQ(ticks[0].open, 3);
  EXPECT_EQ(ticks[0].volume, 0u);
  EXPECT_EQ(ticks[0].time_secs, kNow);
}

TEST(UpstoxFeedDecoder, Utf8Lossy) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                      // one replacement for a cut sequence
      {"\xE2\x82X", "\xEF\xBF\xBDX"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const upstox::Bytes in(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(upstox::utf8_lossy(in), c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace tarvine
