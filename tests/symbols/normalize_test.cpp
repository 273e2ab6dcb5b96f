/*
 * Checks the functions that bring broker text into one form, first the single steps for kind,
 * exchange, symbol, index name, expiry and strike, then normalize_instrument_record, whose results
 * combine them. Nearly all tests run a table of inputs and expected results through one loop and
 * print the input on a failure, so a new rule usually means a new table row. The last test covers
 * the word splitting, which works on UTF-8 text.
 */
#include "core/symbols/normalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tarvine {
namespace {

// One input and the text wanted for it, shared by the tests of functions that turn a string into a
// string.
struct TextCase {
  std::string input;
  std::string expected;
};

// OPTIDX and FUTIDX count as INDEX, so the index check has to win over the option and future ones.
// Text that is not recognised falls to EQ, even the word CALL and the empty string. Surrounding
// blanks are cut, the Unicode ones included.
TEST(NormalizeInstrumentType, ReducesKindsToFour) {
  const TextCase cases[] = {
      {"OPTIDX", "INDEX"}, {"FUTIDX", "INDEX"}, {"index", "INDEX"}, {"optstk", "OPT"},
      {" ce ", "OPT"},     {"PE", "OPT"},       {"CALL", "EQ"},     {"", "EQ"},
      {"FUTSTK", "FUT"},   {"futcom", "FUT"},   {"EQUITY", "EQ"},   {"\u00a0OPTFUT\u2003", "OPT"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_instrument_type(c.input), c.expected) << c.input;
}

// The kind decides between segments of one exchange: NSE gives NSE_INDEX for an index but stays
// NSE for an equity, and IDX_I is translated only for an index. An unknown exchange is just
// trimmed and put in upper case.
TEST(NormalizeExchange, MapsSegmentsPerKind) {
  struct Case {
    std::string exchange, kind, expected;
  };
  const Case cases[] = {
      {"nse_fno", "OPT", "NFO"},       {"NSE", "INDEX", "NSE_INDEX"}, {"IDX_I", "INDEX", "NSE_INDEX"},
      {"BSE_EQ", "INDEX", "BSE_INDEX"}, {"MCX", "INDEX", "MCX"},      {" xyz ", "EQ", "XYZ"},
      {"NSE", "EQ", "NSE"},            {"NSE_EQ", "EQ", "NSE"},       {"BSE_FO", "FUT", "BFO"},
      {"mcx_comm", "FUT", "MCX"},      {"NSE_CURRENCY", "FUT", "CDS"}, {"BSE_CURRENCY", "FUT", "BCD"},
      {"NCO", "FUT", "NSE_COM"},       {"IDX_I", "EQ", "IDX_I"},
      // The kind is compared byte for byte: a kind not yet normalised is not "INDEX".
      {"NSE", "index", "NSE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_exchange(c.exchange, c.kind), c.expected) << c.exchange << "/" << c.kind;
}

// The same prefix or series suffix is cut at most once, but different ones can follow each other.
// NSE:BSE:X loses both prefixes and gives X, while NSE:NSE:X keeps its second NSE; ABC-BE-EQ gives
// ABC, while AB-EQ-EQ keeps one -EQ.
TEST(StripExchangePrefix, CutsPrefixesAndSeriesOnce) {
  const TextCase cases[] = {
      {"nse_eq|INFY-EQ", "INFY"},   {"-EQ", ""},          {"M&M", "M&M"},
      {"NSE:BSE:X", "X"},           {"NSE:NSE:X", "NSE:X"}, {"ABC-BE-EQ", "ABC"},
      {"X-EQ", "X"},                {"AB-EQ-EQ", "AB-EQ"}, {"  reliance-eq ", "RELIANCE"},
      {"NSE: INFY", "INFY"},        {"BSE_CM|500325", "500325"}, {"EQ", "EQ"},
      {"NIFTY24JANFUT", "NIFTY24JANFUT"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_exchange_prefix(c.input), c.expected) << c.input;
}

// The text left after the prefix and the -INDEX endings are gone must match an index name as a
// whole. A contract such as BANKNIFTY24JANFUT therefore has no alias although it starts with one.
TEST(CanonicalIndexAlias, FindsIndexNames) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Nifty 50", "NIFTY"},
      {"NSE:NIFTY50-INDEX", "NIFTY"},
      {"NIFTY BANK", "BANKNIFTY"},
      {"India VIX", "INDIAVIX"},
      {"Nifty Fin Service", "FINNIFTY"},
      {"BSE:SENSEX", "SENSEX"},
      {"NIFTY-INDEX-INDEX", "NIFTY"},
      {"NSE_INDEX|Nifty Bank", "BANKNIFTY"},
      {"IDX_I:NIFTY MID SELECT", "MIDCPNIFTY"},
      {"nifty next 50", "NIFTYNXT50"},
      {"BSE BANKEX", "BANKEX"},
      {"CNX-NIFTY", "NIFTY"},
      {"NIFTY IT", std::nullopt},
      {"BANKNIFTY24JANFUT", std::nullopt},
      {"NIFTY24JANFUT", std::nullopt},
      {"", std::nullopt},
      // Non-ASCII characters are dropped from the key, not kept.
      {"NIFTY\u00e950", "NIFTY"},
  };
  for (const auto& c : cases) {
    const auto got = canonical_index_alias(c.input);
    if (c.expected) {
      // ASSERT leaves the test here if there is no value; the next line would otherwise read an
      // empty optional, which is undefined behaviour.
      ASSERT_TRUE(got.has_value()) << c.input;
      EXPECT_EQ(*got, *c.expected) << c.input;
    } else {
      EXPECT_FALSE(got.has_value()) << c.input;
    }
  }
}

// An index name must fill the whole text to count. NIFTY BANK alone would be BANKNIFTY, but with
// 24500 behind it the match fails and the first word, NIFTY, is the result.
TEST(CanonicalBaseSymbol, GivesBareUpperCaseBase) {
  const TextCase cases[] = {
      {"NSE:RELIANCE-EQ", "RELIANCE"}, {"NIFTY 50", "NIFTY"}, {"BANKNIFTY 25 JAN", "BANKNIFTY"},
      {"infy", "INFY"},                {"", ""},              {"  ", ""},
      {"Reliance Industries", "RELIANCE"}, {"nifty bank 24500", "NIFTY"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_base_symbol(c.input), c.expected) << c.input;
}

TEST(ParseMonthAbbrev, OnlyThreeLetterNames) {
  EXPECT_EQ(parse_month_abbrev("jan"), 1u);
  EXPECT_EQ(parse_month_abbrev(" Dec "), 12u);
  EXPECT_EQ(parse_month_abbrev("SEP"), 9u);
  EXPECT_FALSE(parse_month_abbrev("JANUARY"));
  EXPECT_FALSE(parse_month_abbrev("SEPT"));
  EXPECT_FALSE(parse_month_abbrev(""));
}

// Only the first word is read, so a time after a blank is ignored while one joined by T spoils the
// date. A plain number is a Unix time taken at India's offset of five and a half hours: 1706121000
// is 18:30 UTC and thus midnight of the 25th, and one second less is still the 24th. Up to
// 10000000000 it counts as seconds, above that as milliseconds. Two-digit years up to 69 fall in
// the 2000s, those from 70 in the 1900s.
TEST(ParseExpiryDate, ReadsEveryForm) {
  struct Case {
    std::string input;
    std::optional<ist::CivilDate> expected;
  };
  const ist::CivilDate jan25{2024, 1, 25};
  const Case cases[] = {
      {"2024-01-25", jan25},
      {"25-Jan-2024", jan25},
      {"25JAN2024", jan25},
      {"25jan24", jan25},
      {"25/01/2024", jan25},
      {"  2024-01-25  extra", jan25},
      {"2024-01-25 15:30:00", jan25},
      {"1706140800", jan25},      // 2024-01-25 00:00 UTC, seconds
      {"1706140800000", jan25},   // the same in milliseconds
      {"1706121000", jan25},      // 2024-01-24 18:30 UTC is already the 25th in India
      {"1706120999", ist::CivilDate{2024, 1, 24}},
      {"+1706140800", jan25},
      {"5-Jan-2024", ist::CivilDate{2024, 1, 5}},
      {"25JAN69", ist::CivilDate{2069, 1, 25}},
      {"25JAN70", ist::CivilDate{1970, 1, 25}},
      {"10000000000", ist::CivilDate{2286, 11, 20}},  // still seconds
      {"10000000001", ist::CivilDate{1970, 4, 26}},   // milliseconds from here on
      {"0", ist::CivilDate{1970, 1, 1}},
      {"2024-01-25T00:00:00", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"31/02/2024", std::nullopt},
      {"25-January-2024", std::nullopt},
      {"25JAN202", std::nullopt},
      {"1e9", std::nullopt},
      {"99999999999999999999", std::nullopt},  // beyond 64 bits
      {"-9223372036854775808", std::nullopt},  // beyond the calendar
  };
  for (const auto& c : cases) {
    const auto got = parse_expiry_date(c.input);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.input;
      EXPECT_EQ(*got, *c.expected) << c.input;
    } else {
      EXPECT_FALSE(got.has_value()) << c.input;
    }
  }
}

// Trailing zeros are dropped, so 100.001 rounds to 100.00 and prints as 100. The value 0.125 is
// exact in binary and lies midway between 0.12 and 0.13, so it goes to the even digit. Values
// beyond the 64-bit integer range are held at its limits.
TEST(FormatStrike, WholeNumbersAndTwoDecimals) {
  struct Case {
    double value;
    std::string expected;
  };
  const Case cases[] = {
      {24500.0, "24500"},     {24500.0000001, "24500"}, {24499.9999999, "24500"},
      {24550.5, "24550.5"},   {123.456, "123.46"},      {0.004, "0"},
      {-2.5, "-2.5"},         {100.001, "100"},         {101.25, "101.25"},
      {0.125, "0.12"},        // correctly rounded from the float's exact value
      {1e300, "9223372036854775807"}, {-1e300, "-9223372036854775808"},
      {0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_strike(c.value), c.expected) << c.value;
}

// A raw record with the same token, lot and tick size each time. The ticker is not set, so what a
// test finds there was derived from the other fields.
InstrumentRecord make_record(std::string broker_symbol, std::string name, std::string exchange,
                             std::string kind, std::optional<std::string> expiry,
                             std::optional<double> strike) {
  InstrumentRecord r;
  r.broker_type = BrokerType::fyers;
  r.broker_token = "tok";
  r.broker_symbol = std::move(broker_symbol);
  r.name = std::move(name);
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(kind);
  r.expiry = std::move(expiry);
  r.strike = strike;
  r.lot_size = 50;
  r.tick_size = 0.05;
  return r;
}

// A contract ticker needs a readable expiry, and for an option also a strike and a side. If one is
// missing, the broker symbol without its prefix is used: the expiry n/a stays as text and leaves
// CRUDEOIL24JANFUT. The exchange is mapped with the normalised kind, which is why FUTIDX, now
// INDEX, keeps NSE_FO instead of getting NFO.
TEST(NormalizeInstrumentRecord, SetsKindExchangeExpiryAndTicker) {
  struct Case {
    InstrumentRecord input;
    std::string kind, exchange;
    std::optional<std::string> expiry;
    std::string ticker;
  };
  const Case cases[] = {
      {make_record("NSE:NIFTY24JANFUT", "NIFTY", "NSE_FO", "FUTIDX", "25-Jan-2024", std::nullopt),
       // FUTIDX is an index kind: the alias comes from the name.
       "INDEX", "NSE_FO", "2024-01-25", "NIFTY"},
      {make_record("NIFTY24JANFUT", "NIFTY", "NSE_FO", "FUTSTK", "25JAN2024", std::nullopt),
       "FUT", "NFO", "2024-01-25", "NIFTY25JAN24FUT"},
      {make_record("NIFTY 25 JAN 24500 CE", "NIFTY", "nfo", "OPTSTK", "1706140800", 24500.0),
       "OPT", "NFO", "2024-01-25", "NIFTY25JAN2424500CE"},
      {make_record("BANKNIFTY2413147250.5PE", "BANKNIFTY", "NFO", "PE", "2024-01-31", 47250.5),
       "OPT", "NFO", "2024-01-31", "BANKNIFTY31JAN2447250.5PE"},
      {make_record("CRUDEOIL24JANFUT", "CRUDEOIL", "MCX_COMM", "FUTCOM", "n/a", std::nullopt),
       "FUT", "MCX", "n/a", "CRUDEOIL24JANFUT"},
      {make_record("NIFTY24JAN24500CE", "NIFTY", "NFO", "OPT", "2024-01-25", std::nullopt),
       "OPT", "NFO", "2024-01-25", "NIFTY24JAN24500CE"},
      // No side in the broker symbol or the name.
      {make_record("NIFTY24JAN24500", "NIFTY", "NFO", "OPT", "2024-01-25", 24500.0),
       "OPT", "NFO", "2024-01-25", "NIFTY24JAN24500"},
      {make_record("NSE:NIFTYBANK-INDEX", "", "NSE", "INDEX", std::nullopt, std::nullopt),
       "INDEX", "NSE_INDEX", std::nullopt, "BANKNIFTY"},
      {make_record("13", "Nifty 50", "IDX_I", "INDEX", std::nullopt, std::nullopt),
       "INDEX", "NSE_INDEX", std::nullopt, "NIFTY"},
      {make_record("NIFTY IT", "Nifty IT", "NSE", "INDEX", std::nullopt, std::nullopt),
       "INDEX", "NSE_INDEX", std::nullopt, "NIFTY IT"},
      {make_record("NSE:RELIANCE-EQ", "Reliance Industries", "NSE_EQ", "EQUITY", std::nullopt,
                   std::nullopt),
       "EQ", "NSE", std::nullopt, "RELIANCE"},
  };
  for (const auto& c : cases) {
    // Works on a copy, because the untouched input is needed below to check the fields that must
    // not change.
    InstrumentRecord r = c.input;
    normalize_instrument_record(r);
    EXPECT_EQ(r.instrument_type, c.kind) << c.input.broker_symbol;
    EXPECT_EQ(r.exchange, c.exchange) << c.input.broker_symbol;
    EXPECT_EQ(r.expiry, c.expiry) << c.input.broker_symbol;
    EXPECT_EQ(r.amibroker_symbol, c.ticker) << c.input.broker_symbol;
    // Fields the broker gave stay as they were.
    EXPECT_EQ(r.broker_symbol, c.input.broker_symbol);
    EXPECT_EQ(r.name, c.input.name);
    EXPECT_EQ(r.strike, c.input.strike);
    EXPECT_EQ(r.lot_size, c.input.lot_size);
    EXPECT_EQ(r.tick_size, c.input.tick_size);
    // Normalising twice changes nothing more.
    InstrumentRecord again = r;
    normalize_instrument_record(again);
    // The second pass starts from an ISO expiry, a mapped exchange and a filled ticker, so each
    // result must also be accepted as input and map to itself.
    EXPECT_EQ(again, r) << c.input.broker_symbol;
  }
}

// Neither 13 nor Some index is a known index name, so the ticker already in the record is tried
// and put in its canonical form.
TEST(NormalizeInstrumentRecord, IndexTakesTheCurrentTickerLast) {
  InstrumentRecord r = make_record("13", "Some index", "IDX_I", "INDEX", std::nullopt, std::nullopt);
  r.amibroker_symbol = "nifty bank";
  normalize_instrument_record(r);
  EXPECT_EQ(r.amibroker_symbol, "BANKNIFTY");
}

}  // namespace
}  // namespace tarvine

#include "core/symbols/words.h"

namespace tarvine {
namespace {

TEST(Words, SplitAtUnicodeWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(symbols::split_words(" a\u00a0b\u3000\u2003c\t"), (V{"a", "b", "c"}));
  EXPECT_EQ(symbols::split_words("NIFTY \u20ac 50"), (V{"NIFTY", "\u20ac", "50"}));
  EXPECT_EQ(symbols::split_words(""), V{});
  EXPECT_EQ(symbols::split_words("\u0085\u2028"), V{});
  // An overlong encoding of a blank is not white space.
  EXPECT_EQ(symbols::split_words("a\xC0\xA0" "b"), (V{"a\xC0\xA0" "b"}));
  EXPECT_EQ(symbols::first_word("\u2009 x y"), "x");
  EXPECT_EQ(symbols::first_word("   "), "");
  EXPECT_EQ(symbols::first_word("\xE2\x80"), "\xE2\x80");  // cut short: kept as text
}

}  // namespace
}  // namespace tarvine
