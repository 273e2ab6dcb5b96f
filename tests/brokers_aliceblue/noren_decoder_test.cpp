// NorenWS tick messages over hand-built JSON, completed from the last tick.
#include "core/brokers/aliceblue/noren_decoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvine {
namespace {

constexpr std::int64_t kNow = 1714621530;  // 2024-05-02 09:15:30 India time

// The caller owns the last-tick state, so passing the same object again replays a feed in order.
// The default map knows RELIANCE under both key spellings but NIFTY-CE only under the pipe one.
// The text must be valid JSON, as parse throws otherwise.
std::optional<LiveTick> decode(const std::string& text, NorenLastTicks& last,
                               const NorenTokenMap& map = {{"NSE:2885", "RELIANCE"},
                                                           {"NSE|2885", "RELIANCE"},
                                                           {"NFO|49081", "NIFTY-CE"}}) {
  return decode_noren_tick(nlohmann::json::parse(text), map, last, kNow);
}

TEST(NorenDecoder, FullTickThenPartialUpdate) {
  NorenLastTicks last;
  // Numbers arrive both quoted and bare and must read alike. The exchange is raised to upper case,
  // and the mapped name RELIANCE wins over the "ts" text.
  const auto full = decode(
      R"({"t":"tk","e":"nse","tk":"2885","ts":"RELIANCE-EQ","lp":"2950.5","ltq":"12","o":2900,)"
      R"("h":"2960","l":2890.25,"c":2940,"v":"100000","oi":5,"bp1":2950.45,"sp1":"2950.55"})",
      last);
  ASSERT_TRUE(full);
  LiveTick expected{"NSE:2885", "RELIANCE", "09:15:30", "2024-05-02", "aliceblue_norenws",
                    2950.5, 12, 2900, 2960, 2890.25, 2940, 100000, 5, 2950.45, 2950.55, kNow};
  EXPECT_EQ(*full, expected);
  ASSERT_TRUE(last.contains("NSE:2885"));

  const auto partial = decode(R"({"t":"tf","e":"NSE","tk":"2885","v":100250})", last);
  ASSERT_TRUE(partial);
  // The traded quantity belongs to one message, so it drops from 12 to 0 when "ltq" is missing.
  // Price, day range, open interest and quotes are carried over.
  expected.last_qty = 0;
  expected.volume = 100250;
  EXPECT_EQ(*partial, expected);

  // The stored high of 2960 lies below the new price of 2970. The volume of 100250 comes from the
  // partial update, so partial ticks are stored too, and "toi" is read as open interest.
  const auto moved = decode(R"({"t":"tf","e":"NSE","tk":"2885","lp":2970,"toi":"9"})", last);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->high, 2970.0);  // raised to the last price
  EXPECT_EQ(moved->low, 2890.25);
  EXPECT_EQ(moved->open_interest, 9u);
  EXPECT_EQ(moved->volume, 100250u);
}

TEST(NorenDecoder, FirstTicksAndFallbacks) {
  NorenLastTicks last;
  // With no "lp" the close serves as price, blanks trimmed, and then fills open, high and low. Bid
  // has no such fallback and stays 0.
  const auto from_close = decode(R"({"t":"tf","e":"NFO","tk":"49081","c":" 101.5 "})", last);
  ASSERT_TRUE(from_close);
  EXPECT_EQ(from_close->symbol, "NIFTY-CE");  // found under the pipe key
  EXPECT_EQ(from_close->last_price, 101.5);
  EXPECT_EQ(from_close->open, 101.5);
  EXPECT_EQ(from_close->high, 101.5);
  EXPECT_EQ(from_close->low, 101.5);
  EXPECT_EQ(from_close->close, 101.5);
  EXPECT_EQ(from_close->bid, 0.0);

  const auto rounded = decode(R"({"t":"dk","e":"BSE","tk":"500325","lp":123.456789,"ts":"RIL"})", last);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->last_price, 123.4568);
  EXPECT_EQ(rounded->high, 123.456789);  // fallbacks use the unrounded price
  EXPECT_EQ(rounded->symbol, "RIL");

  // A numeric "ts" is no name, so the key itself becomes the symbol. Negative, fractional or
  // unreadable counts turn into 0.
  const auto keyed = decode(R"({"t":"df","e":"MCX","tk":"1","lp":5,"ts":7,"v":-3,"ltq":2.5,"oi":"x"})", last);
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->symbol, "MCX:1");
  EXPECT_EQ(keyed->volume, 0u);
  EXPECT_EQ(keyed->last_qty, 0u);
  EXPECT_EQ(keyed->open_interest, 0u);

  // Quoted counts go by another rule than bare ones: "7.9" is cut to 7 where the bare 2.5 gave 0,
  // and 1e30 is held at the 64-bit maximum.
  const auto texts = decode(R"({"t":"tk","e":"MCX","tk":"2","lp":5,"v":"-3","ltq":"7.9","oi":"1e30"})", last);
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->volume, 0u);
  EXPECT_EQ(texts->last_qty, 7u);
  EXPECT_EQ(texts->open_interest, std::numeric_limits<std::uint64_t>::max());
}

TEST(NorenDecoder, MessagesThatGiveNoTick) {
  // The message type is case sensitive, and exchange and token must be non-blank texts. A price of
  // 0 counts as no price, in "lp" as in "c".
  const char* messages[] = {
      R"({"t":"tf","e":"NSE","tk":"2885","v":5})",          // no price yet
      R"({"t":"tk","e":"NSE","tk":"2885","lp":0,"c":"0"})",
      R"({"t":"ck","s":"OK"})",
      R"({"t":"TK","e":"NSE","tk":"2885","lp":1})",
      R"({"t":"tk","e":5,"tk":"2885","lp":1})",
      R"({"t":"tk","e":"NSE","tk":2885,"lp":1})",
      R"({"t":"tk","e":" ","tk":"2885","lp":1})",
      R"({"t":"tk","e":"NSE","tk":"","lp":1})",
      R"({"e":"NSE","tk":"2885","lp":1})",
      R"([1,2])",
  };
  for (const char* m : messages) {
    // Fresh for each message, so no earlier price can help out. It must also stay empty: a
    // rejected message may not leave values that would complete a later tick.
    NorenLastTicks last;
    EXPECT_FALSE(decode(m, last)) << m;
    EXPECT_TRUE(last.empty()) << m;
  }
}

}  // namespace
}  // namespace tarvine
