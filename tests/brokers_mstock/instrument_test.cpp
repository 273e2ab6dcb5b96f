#include "core/brokers/mstock/instrument.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

struct ResolveCase {
  const char* token;
  const char* ticker;
  const char* exchange;
  const char* expected_token;
};

TEST(MstockInstrument, ResolvesWatchlistTokens) {
  const ResolveCase cases[] = {
      {"NSE:2885", "RELIANCE", "NSE", "2885"},
      {"nse_fo:43210", "X", "NFO", "43210"},
      {"BSE_FO:1", "X", "BSE_FO", "1"},
      {"2885", "RELIANCE", "NSE", "2885"},
      {"  2885  ", "", "NSE", "2885"},
      {"NSE_EQ:11536", "TCS", "NSE", "11536"},
      {"IDX_I:99", "", "NSE", "99"},
      {"NSE_FNO:5", "", "NFO", "5"},
      {"bse_eq:500325", "", "BSE", "500325"},
      {"MCX_COMM:234", "", "MCX", "234"},
      {" mcx : abc : ignored", "", "MCX", "abc"},
      {"NSE:", "", "NSE", ""},
      {"cds:7", "", "CDS", "7"},
      {"abcD", "", "NSE", "abcD"},  // no colon: kept as written
      // Index forms.
      {"Nifty", "ANY", "NSE", "26000"},
      {"NIFTY-I", "", "NSE", "26000"},
      {"idx_i:13", "", "NSE", "26000"},
      {"NSE_INDEX|Nifty 50", "", "NSE", "26000"},
      {"NSE:999", " nifty-i ", "NSE", "26000"},
      {"IDX_I:25", "", "NSE", "26009"},
      {"banknifty", "", "NSE", "26009"},
      {"BANKNIFTY-I", "", "NSE", "26009"},
      {"NSE_INDEX|NIFTY BANK", "", "NSE", "26009"},
      {"NSE:1", "BankNifty-I", "NSE", "26009"},
      // A plain NIFTY ticker with another token is no index.
      {"NSE:2885", "NIFTY", "NSE", "2885"},
      // Full Unicode upper-casing: dotless i upper-cases to I.
      {"n\xC4\xB1""fty", "", "NSE", "26000"},
  };
  for (const auto& c : cases) {
    const auto got = resolve_mstock_instrument(c.token, c.ticker);
    EXPECT_EQ(got.exchange, c.exchange) << c.token << " / " << c.ticker;
    EXPECT_EQ(got.token, c.expected_token) << c.token << " / " << c.ticker;
  }
}

TEST(MstockInstrument, UnicodeUpperKeepsBadBytes) {
  EXPECT_EQ(unicode_upper("nse_fo"), "NSE_FO");
  EXPECT_EQ(unicode_upper("stra\xC3\x9F""e"), "STRASSE");
  EXPECT_EQ(unicode_upper("\xEF\xAC\x81"), "FI");
  EXPECT_EQ(unicode_upper("\xC5\xBF""t"), "ST");  // long s
  EXPECT_EQ(unicode_upper("a\xFF" "b\xC3"), "A\xFF" "B\xC3");
}

}  // namespace
}  // namespace tarvine
