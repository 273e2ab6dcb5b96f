/*
 * Checks how loosely written watchlist text becomes the exact strings that Upstox expects:
 * instrument keys, their percent-encoded form for URL paths, and candle units with their counts.
 * The tables pair each input with its result, and many rows exist to fix which rule wins when
 * several could apply.
 */
#include "core/brokers/upstox/instrument_key.h"

#include <gtest/gtest.h>

#include "core/base/codec.h"

namespace tarvine {
namespace {

// An index name in the token or the symbol beats an ordinary token: 2885 with "nifty bank" gives
// the index. Exchange prefixes are case-sensitive, so "nse_eq:" is not accepted as a key and the
// symbol RELIANCE decides. An unknown symbol without a token gives an empty key.
TEST(UpstoxInstrumentKey, ResolvesRowsToKeys) {
  struct Case {
    std::string token, symbol, key;
  } cases[] = {
      {"nifty", "whatever", "NSE_INDEX|Nifty 50"},
      {"NiFtY 50", "", "NSE_INDEX|Nifty 50"},
      {"IDX_I:13", "", "NSE_INDEX|Nifty 50"},
      {"2885", "nifty bank", "NSE_INDEX|Nifty Bank"},
      {"2885", "bank nifty", "2885"},  // a token form only
      {"IDX_I:21", "", "NSE_INDEX|India VIX"},
      {"123", "INDIA VIX", "123"},     // no symbol forms for VIX
      {"INDIAVIX", "FINNIFTY", "NSE_INDEX|Nifty Fin Service"},  // the earlier group wins
      {"BSE:SENSEX-INDEX", "", "BSE_INDEX|SENSEX"},
      {" sensex-i ", "", "BSE_INDEX|SENSEX"},
      {"NSE_EQ|INE002A01018", "RELIANCE", "NSE_EQ|INE002A01018"},
      {"  NSE_FO:12345 ", "", "NSE_FO|12345"},
      {"NSE_EQ:INE467B01029", "RELIANCE", "NSE_EQ|INE467B01029"},  // the prefix wins
      {"nse_eq:INE467B01029", "RELIANCE", "NSE_EQ|INE002A01018"},
      {"", "tcs", "NSE_EQ|INE467B01029"},
      {"", "Unknown Co", ""},
      {"MCX_FO:4567", "GOLD", "MCX_FO|4567"},
      {"\xEF\xAC\x81nnifty", "", "NSE_INDEX|Nifty Fin Service"},  // U+FB01 upper-cases to FI
      {"n\xC4\xB1" "fty", "", "NSE_INDEX|Nifty 50"},             // dotless i upper-cases to I
      {"\xE2\x80\x83NIFTY\xC2\xA0", "", "NSE_INDEX|Nifty 50"},    // Unicode spaces trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_upstox_instrument_key(c.token, c.symbol), c.key)
        << "token '" << c.token << "' symbol '" << c.symbol << "'";
  }
}

TEST(UpstoxInstrumentKey, KeysAreEncodedForPaths) {
  EXPECT_EQ(url_encode_component("NSE_INDEX|Nifty 50"), "NSE_INDEX%7CNifty%2050");
  // Encoding works on bytes, so the two UTF-8 bytes of one accented letter become two escapes.
  EXPECT_EQ(url_encode_component("a-b.c_d~e\xC3\xA9"), "a-b.c_d~e%C3%A9");
}

// Sixty minutes turns into one hour. Intervals outside the known set, such as 10m, 2h or empty
// text, fall back to one minute.
TEST(UpstoxInstrumentKey, CandleIntervals) {
  struct Case {
    std::string text;
    UpstoxCandleInterval want;
  } cases[] = {
      {"5", {"minutes", "5"}},       {"5m", {"minutes", "5"}},   {" 15M ", {"minutes", "15"}},
      {"30m", {"minutes", "30"}},    {"60", {"hours", "1"}},     {"1H", {"hours", "1"}},
      {"1D", {"days", "1"}},         {"daily", {"days", "1"}},   {"d", {"days", "1"}},
      {"1m", {"minutes", "1"}},      {"10m", {"minutes", "1"}},  {"2h", {"minutes", "1"}},
      {"", {"minutes", "1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(upstox_candle_interval(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tarvine
