/*
 * Checks how tickers are built, taken apart and cleaned up. The builders join a base, a date and,
 * for options, a strike and side; underlying_symbol and option_side go the other way and read base
 * and side out of a broker record. The two normalising functions then bring a typed ticker, or a
 * whole watchlist row, to the form the builders produce, which is what lets a lookup compare
 * tickers as plain text.
 */
#include "core/symbols/ticker_naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvine {
namespace {

constexpr ist::CivilDate kJan25{2024, 1, 25};

// The monthly form puts the year before the month and has no day, while the dated form is day,
// month, year with two digits each, so 5 March 2025 becomes 05MAR25. The base is made canonical
// first, which turns Nifty 50 into NIFTY and cuts NSE: and -EQ. An empty base is not refused and
// leaves just the ending.
TEST(TickerBuilders, SpellContractsFromBaseAndDate) {
  EXPECT_EQ(monthly_future_symbol("Nifty 50", kJan25), "NIFTY24JANFUT");
  EXPECT_EQ(monthly_future_symbol("crudeoil", ist::CivilDate{2005, 12, 1}), "CRUDEOIL05DECFUT");
  EXPECT_EQ(dated_future_symbol("NSE:RELIANCE-EQ", ist::CivilDate{2025, 3, 5}),
            "RELIANCE05MAR25FUT");
  EXPECT_EQ(dated_future_symbol("NIFTY", kJan25), "NIFTY25JAN24FUT");
  EXPECT_EQ(continuous_symbol("BSE:SENSEX"), "SENSEX-I");
  EXPECT_EQ(continuous_symbol("Nifty 50"), "NIFTY-I");
  EXPECT_EQ(continuous_symbol(""), "-I");
}

// Only PE, in either case and with blanks around it, gives a put. Any other side, even P, PUT or
// nothing, gives CE, so a caller has to settle the side before it builds the ticker.
TEST(TickerBuilders, OptionSideAndStrike) {
  struct Case {
    double strike;
    std::string side, expected;
  };
  const Case cases[] = {
      {24500.0, "CE", "NIFTY25JAN2424500CE"}, {24500.0, "pe ", "NIFTY25JAN2424500PE"},
      {24500.0, "Pe", "NIFTY25JAN2424500PE"}, {24500.0, "P", "NIFTY25JAN2424500CE"},
      {24500.0, "PUT", "NIFTY25JAN2424500CE"}, {24500.0, "", "NIFTY25JAN2424500CE"},
      {101.25, "CE", "NIFTY25JAN24101.25CE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(option_symbol("NIFTY", kJan25, c.strike, c.side), c.expected) << c.side;
  EXPECT_EQ(option_symbol("NIFTY BANK", ist::CivilDate{2024, 1, 31}, 47250.5, "PE"),
            "BANKNIFTY31JAN2447250.5PE");
}

// Fills only the two texts that underlying_symbol and option_side are tested on; the other fields
// keep their defaults.
InstrumentRecord record(std::string broker_symbol, std::string name = {}) {
  InstrumentRecord r;
  r.broker_symbol = std::move(broker_symbol);
  r.name = std::move(name);
  return r;
}

// A recognised contract form is cut off as a whole. Otherwise a -FUT or -EQ ending goes, and the
// base is the text before the first digit, so ABC-JAN2030-FUTX gives ABC-JAN. A cut that would
// leave nothing is not made, as FUT and -FUT show. If the symbol is empty or starts with a digit,
// the first word of the name or its index alias is used: 500325 with Reliance Industries gives
// RELIANCE.
TEST(UnderlyingSymbol, FindsTheBaseInBrokerSymbols) {
  struct Case {
    std::string broker_symbol, name, expected;
  };
  const Case cases[] = {
      {"NSE:NIFTY24JANFUT", "", "NIFTY"},
      {"NSE:BANKNIFTY2411424500CE", "", "BANKNIFTY"},
      {"MCX:CRUDEOIL24JANFUT", "", "CRUDEOIL"},
      {"NIFTY 25 JAN 24500 CE", "", "NIFTY"},
      {"RELIANCE-EQ", "", "RELIANCE"},
      {"M&M", "", "M&M"},
      {"500325", "Reliance Industries", "RELIANCE"},
      {"NIFTY", "", "NIFTY"},
      {"ABC-FUT", "", "ABC"},
      {"FUT", "", "FUT"},
      {"-FUT", "", "-FUT"},
      {"", "Nifty Bank", "BANKNIFTY"},
      {"NIFTY24JAN", "", "NIFTY"},        // year-month needs a tail
      {"NIFTY25JAN24", "", "NIFTY"},      // day-month-year may end the symbol
      {"NIFTY25JAN24FUT", "", "NIFTY"},
      {"NIFTY25JAN2424500CE", "", "NIFTY"},
      {"NIFTY24JAN24500CE", "", "NIFTY"},
      {"NIFTY24O0324500PE", "", "NIFTY"},  // weekly, October
      {"nse_fo:finnifty24jan21000pe", "", "FINNIFTY"},
      {"NIFTY50-INDEX", "", "NIFTY"},
      {"NSE:NSE:INFY", "", "NSE"},         // only one prefix is cut
      {"BAJAJ-AUTO", "", "BAJAJ-AUTO"},
      {"ABC--", "", "ABC"},
      // Digits without a contract form end the letter run.
      {"3MINDIA", "3M India Ltd", "3M"},
      {"IDEA1", "", "IDEA"},
      // DhanHQ's dashed contracts: month and year, or day, month and year.
      {"NIFTY-Jan2030-FUT", "", "NIFTY"},
      {"BANKNIFTY-Feb2030-FUT", "", "BANKNIFTY"},
      {"NIFTY-Jan2030-24000-CE", "", "NIFTY"},
      {"RELIANCE-Jan2030-1262.5-PE", "", "RELIANCE"},
      {"CRUDEOIL-17Jan2025-FUT", "", "CRUDEOIL"},
      {"GOLDM-5Feb2025-FUT", "", "GOLDM"},
      {"BAJAJ-AUTO-Jan2030-FUT", "", "BAJAJ-AUTO"},
      {"M&M-Jan2030-FUT", "", "M&M"},
      {"NSE_FO:FINNIFTY-Jan2030-FUT", "", "FINNIFTY"},
      // Near misses keep the older rules.
      {"ABC-JAN203-FUT", "", "ABC-JAN203"},        // three-digit year
      {"ABC-123JAN2030-FUT", "", "ABC-123JAN2030"},  // three-digit day
      {"ABC-JAN2030-FUTX", "", "ABC-JAN"},
      {"ABC-JAN2030-24000-XE", "", "ABC-JAN"},
      {"ABC-JAN2030-24.0.5-CE", "", "ABC-JAN"},
      {"ABC-JAN2030--CE", "", "ABC-JAN"},
      {"-JAN2030-FUT", "", "-JAN2030"},            // no base before the dash
  };
  for (const auto& c : cases)
    EXPECT_EQ(underlying_symbol(record(c.broker_symbol, c.name)), c.expected) << c.broker_symbol;
}

// The name is read only when the symbol shows no side, so a PE in the symbol wins over a CE in the
// name. The words CALL and PUT are not looked for, and no side at all is reported as an empty
// optional.
TEST(OptionSide, ReadsSymbolThenName) {
  struct Case {
    std::string broker_symbol, name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"INFY", "", std::nullopt},
      {"RELIANCE", "", "CE"},  // an equity ending in CE still reads as CE
      {"NIFTY 25 JAN 24500 PE", "", "PE"},
      {"NIFTY 25 JAN 24500 PE", "X CE", "PE"},
      {"ULTRACE", "", "CE"},
      {"nifty24jan24500pe", "", "PE"},
      {"NIFTY CE PE", "", "CE"},        // " CE " inside is tested before the PE ending
      {"NIFTY24JAN24500", "NIFTY 24500 CE JAN", "CE"},
      {"NIFTY24JAN24500", "NIFTY CALL", std::nullopt},
      {"NIFTY 24500 CE ", "", "CE"},    // not trimmed: " CE " inside
  };
  for (const auto& c : cases) {
    const auto got = option_side(record(c.broker_symbol, c.name));
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.broker_symbol;
      EXPECT_EQ(*got, *c.expected) << c.broker_symbol;
    } else {
      EXPECT_FALSE(got.has_value()) << c.broker_symbol;
    }
  }
}

// A continuous ticker loses its -I endings, has its base made canonical and gets one -I back, so
// nifty 50-i becomes NIFTY-I. A spelled contract is rebuilt only if each word fits its place and
// the date exists: reliance, fut, 5, mar, 25 gives RELIANCE05MAR25FUT, but 31 FEB is left as
// typed.
TEST(NormalizeAmibrokerSymbol, CanonicalTickers) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"  ", ""},
      {"", ""},
      {"-I", "-I"},
      {"NIFTY-I-I", "NIFTY-I"},
      {"nifty 50-i", "NIFTY-I"},
      {"Nifty Bank", "BANKNIFTY"},
      {"nse:infy-eq", "INFY"},
      {"NIFTY24JANFUT", "NIFTY24JANFUT"},
      // The option spelled as words, in any case and spacing.
      {"nifty 24500 ce 25 jan 24", "NIFTY25JAN2424500CE"},
      {"NIFTY 24500 CE 25 JAN 2024", "NIFTY25JAN2424500CE"},
      {" Nifty\t24500.0  CE 25 Jan 24 ", "NIFTY25JAN2424500CE"},
      {"BANKNIFTY 47250.5 PE 31 JAN 24", "BANKNIFTY31JAN2447250.5PE"},
      {"BANKNIFTY FUT 25 JAN 2024", "BANKNIFTY25JAN24FUT"},
      {"reliance fut 5 mar 25", "RELIANCE05MAR25FUT"},
      // Impossible or unreadable spelled forms fall through unchanged.
      {"NIFTY 24500 CE 31 FEB 24", "NIFTY 24500 CE 31 FEB 24"},
      {"NIFTY 24500 XE 25 JAN 24", "NIFTY 24500 XE 25 JAN 24"},
      {"NIFTY ABC CE 25 JAN 24", "NIFTY ABC CE 25 JAN 24"},
      {"NIFTY FUT 25 JANUARY 2024", "NIFTY FUT 25 JANUARY 2024"},
      {"NIFTY FUT -1 JAN 2024", "NIFTY FUT -1 JAN 2024"},
      {"NIFTY 24500 CE 25 JAN", "NIFTY 24500 CE 25 JAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_amibroker_symbol(c.input), c.expected) << c.input;
}

// A ticker that still ends in -I after cleaning makes the row a FUT, whatever kind it came with.
// The kind is otherwise reduced as for master records, so optidx becomes INDEX even beside an
// option ticker.
TEST(NormalizeWatchlistSymbol, RewritesTickerAndKind) {
  struct Case {
    std::string symbol, kind, expected_symbol, expected_kind;
  };
  const Case cases[] = {
      {"nifty-i", "EQ", "NIFTY-I", "FUT"},
      {"Nifty Bank", "INDEX", "BANKNIFTY", "INDEX"},
      {"India VIX", "EQ", "INDIAVIX", "EQ"},
      {"NIFTY-I", "INDEX", "NIFTY", "INDEX"},
      {"nifty-i", "INDEX", "NIFTY-I", "FUT"},  // lower-case '-i' is not cut for an index
      {"nse:reliance-eq", "equity", "RELIANCE", "EQ"},
      {"NIFTY 24500 CE 25 JAN 24", "optidx", "NIFTY25JAN2424500CE", "INDEX"},
      {"  ", "EQ", "  ", "EQ"},  // a blank ticker is left as it was
      {"NIFTY IT", "INDEX", "NIFTY IT", "INDEX"},
  };
  for (const auto& c : cases) {
    WatchlistSymbol row;
    row.amibroker_symbol = c.symbol;
    row.instrument_type = c.kind;
    row.broker_token = "T";
    row.broker_symbol = "S";
    row.exchange = "NSE";
    row.lot_size = 7;
    row.enabled = true;
    row.broker_bindings[BrokerType::kotak] = BrokerBinding{"k", "s"};
    // Copied before the call with only ticker and kind replaced, so the comparison of whole rows
    // also proves that token, exchange, lot size and bindings were left alone.
    WatchlistSymbol expected = row;
    expected.amibroker_symbol = c.expected_symbol;
    expected.instrument_type = c.expected_kind;
    normalize_watchlist_symbol(row);
    EXPECT_EQ(row, expected) << c.symbol << "/" << c.kind;
  }
}

}  // namespace
}  // namespace tarvine
