// Watchlist rows to AliceBlue (exchange, token) pairs, and the index test.
#include "core/brokers/aliceblue/scrip.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// One watchlist row and its expected result; nullopt means that the row can't be resolved.
struct ScripCase {
  const char* broker_token;
  const char* host_symbol;
  std::optional<AliceBlueScrip> expected;
};

TEST(AliceBlueScrip, ResolvesRows) {
  // The rows cover trimming, letter case, both separators and segment aliases, such as "
  // NSE_FNO|49081 " giving NFO and 49081. A token part that isn't a plain number falls back to the
  // symbol: "NSE:1|2" with TCS gives 11536. A bare number such as 2885 is taken as NSE. An unknown
  // exchange, or "12a" without a symbol, gives nothing.
  const ScripCase cases[] = {
      {"nse|2885", "RELIANCE", AliceBlueScrip{"NSE", "2885", false}},
      {"NFO:49081", "", AliceBlueScrip{"NFO", "49081", false}},
      {" NSE_FNO|49081 ", "", AliceBlueScrip{"NFO", "49081", false}},
      {"NSE:RELIANCE", "RELIANCE", AliceBlueScrip{"NSE", "2885", false}},
      {"IDX_I:99", "", AliceBlueScrip{"NSE", "99", true}},
      {"NSE:26000", "", AliceBlueScrip{"NSE", "26000", true}},
      {"", "Nifty Bank", AliceBlueScrip{"NSE", "26009", true}},
      {"NSE:1|2", "TCS", AliceBlueScrip{"NSE", "11536", false}},
      {"2885", "SOMETHING", AliceBlueScrip{"NSE", "2885", false}},
      {"", "SOMETHING", std::nullopt},
      {"bse_index|77", "", AliceBlueScrip{"BSE", "77", true}},
      {"BSE:12", "", AliceBlueScrip{"BSE", "12", true}},
      {"mcx_comm:234230", "CRUDEOIL", AliceBlueScrip{"MCX", "234230", false}},
      {"NSE_CURRENCY|1234", "", AliceBlueScrip{"CDS", "1234", false}},
      {"bcd_fo:55", "", AliceBlueScrip{"BCD", "55", false}},
      {"BSE:1", "", AliceBlueScrip{"BSE", "1", true}},
      {"nse_index|nifty 50", "", AliceBlueScrip{"NSE", "26000", true}},
      {"XYZ:123", "", std::nullopt},
      {"NSE:12a", "", std::nullopt},
      {"NSE: ", "INFY", AliceBlueScrip{"NSE", "1594", false}},
      {"sensex", "", AliceBlueScrip{"BSE", "1", true}},
      {"", "india vix", AliceBlueScrip{"NSE", "26017", true}},
      {"NSE:26014", "", AliceBlueScrip{"NSE", "26014", true}},
  };
  for (const auto& c : cases) {
    // The third member of the result, the index flag, is compared too: "BSE:1" has to give true
    // although its prefix doesn't name an index segment.
    EXPECT_EQ(aliceblue_scrip_for(c.broker_token, c.host_symbol), c.expected)
        << "'" << c.broker_token << "' / '" << c.host_symbol << "'";
  }
}

// The resolver above accepts lower case and stray spaces, but this test doesn't: "nse" and "
// 26000" both fail, so callers must pass values already normalized. The exchange counts as well,
// since 26000 is an index on NSE and not on BSE.
TEST(AliceBlueScrip, IndexTestIsExact) {
  for (const char* token : {"26000", "26009", "26014", "26017", "26037", "26074"}) {
    EXPECT_TRUE(is_aliceblue_index("NSE", token)) << token;
  }
  EXPECT_TRUE(is_aliceblue_index("BSE", "1"));
  EXPECT_TRUE(is_aliceblue_index("BSE", "12"));
  EXPECT_FALSE(is_aliceblue_index("nse", "26000"));
  EXPECT_FALSE(is_aliceblue_index("NSE", " 26000"));
  EXPECT_FALSE(is_aliceblue_index("BSE", "26000"));
  EXPECT_FALSE(is_aliceblue_index("NFO", "1"));
}

}  // namespace
}  // namespace tarvine
