/*
 * Parses DhanHQ instrument lists with parse_dhan_scrip_master_csv and checks which rows survive
 * and what the resulting InstrumentRecord fields hold. Tests of single rows mostly go through
 * one_row, which puts a fixed header before the row and turns the parser's empty-list error into
 * an empty optional. Tests of the header, row limit or encoding pass whole texts instead. The last
 * test needs the TARVINE_TEST_DATA directory; it compares the stream and text forms of the parser,
 * then runs each record through normalize_instrument_record to check the host tickers.
 */
#include "core/brokers/dhan/scrip_master_csv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

// Eleven columns, so a full row below has ten commas. Adding or moving a column here shifts the
// meaning of each row string that one_row receives.
constexpr const char* kHeader =
    "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL,SEM_CUSTOM_SYMBOL,"
    "SEM_OPTION_TYPE,SEM_LOT_UNITS,SEM_TICK_SIZE,SEM_STRIKE_PRICE,SEM_EXPIRY_DATE,SM_SYMBOL_NAME\n";

// Parses the header plus one row; nothing when the row is dropped.
std::optional<InstrumentRecord> one_row(const std::string& row) {
  // A row limit of 0 means no limit: the fixture test passes 0 and gets all six usable rows.
  auto rows = parse_dhan_scrip_master_csv(std::string(kHeader) + row + "\n", 0);
  // Dropping the only row leaves no instruments, which the parser reports as an error. A different
  // error text fails the test here, so a parse failure cannot pass for a dropped row.
  if (!rows) {
    EXPECT_EQ(rows.error(), "Dhan Scrip Master returned 0 instruments");
    return std::nullopt;
  }
  EXPECT_EQ(rows->size(), 1u);
  return rows->front();
}

// The token prefix and the exchange are separate results: NSE with segment D gives token NSE_FNO:9
// but exchange NFO, and both index rows share the prefix IDX_I while their exchanges differ. MCX
// rows are kept whatever the segment says, even when it is empty.
TEST(DhanScripMasterCsv, RowsQualifyByIdExchangeSegmentAndSymbol) {
  const struct {
    const char* row;
    const char* token;  // nullptr: dropped
    const char* exchange;
    const char* kind;
  } cases[] = {
      {"NSE,E, 1333 ,HDFCBANK,,XX,1,5,,,", "NSE_EQ:1333", "NSE", "EQ"},
      {"NSE,E,12A,X,,,,,,,", nullptr, nullptr, nullptr},
      {"NSE,E,,X,,,,,,,", nullptr, nullptr, nullptr},
      {"NSE,E,-5,X,,,,,,,", nullptr, nullptr, nullptr},
      {"nse,e,7,X,,,,,,,", "NSE_EQ:7", "NSE", "EQ"},
      {"NSE,C,7,X,,,,,,,", nullptr, nullptr, nullptr},
      {"BSE,EQ,7,X,,,,,,,", nullptr, nullptr, nullptr},
      {"BSE,E,7,X,,,,,,,", "BSE_EQ:7", "BSE", "EQ"},
      {"NSE,I,13,NIFTY,,,,,,,", "IDX_I:13", "NSE_INDEX", "INDEX"},
      {"BSE,I,51,SENSEX,,,,,,,", "IDX_I:51", "BSE_INDEX", "INDEX"},
      {"MCX,M,9,CRUDE,,,,,,,", "MCX_COMM:9", "MCX", "FUT"},
      {"MCX,ZZ,9,CRUDE,,,,,,,", "MCX_COMM:9", "MCX", "FUT"},
      {"mcx,,9,CRUDE,,pe,,,,,", "MCX_COMM:9", "MCX", "OPT"},
      {"NSE,D,9,N,,ce,,,,,", "NSE_FNO:9", "NFO", "OPT"},
      {"NSE,D,9,N,,XX,,,,,", "NSE_FNO:9", "NFO", "FUT"},
      {"BSE,D,9,N,,PE,,,,,", "BSE_FNO:9", "BFO", "OPT"},
      {"NSE,E,9,N,,CE,,,,,", "NSE_EQ:9", "NSE", "EQ"},  // option type only matters for derivatives
      {"NCDEX,E,9,N,,,,,,,", nullptr, nullptr, nullptr},
      {"NSE,E,9,,,,,,,,", nullptr, nullptr, nullptr},  // no symbol at all
      {"\xE2\x80\x83NSE\t,\xC2\xA0" "E,9,N,,,,,,,", "NSE_EQ:9", "NSE", "EQ"},  // Unicode blanks
      {"NSE,E,9,\xFF\xFE,,,,,,,", nullptr, nullptr, nullptr},  // not UTF-8: unreadable row
  };
  for (const auto& c : cases) {
    const auto row = one_row(c.row);
    // A null token marks a row that must vanish; the other two expectations of that case are then
    // not read.
    if (!c.token) {
      EXPECT_FALSE(row) << c.row;
      continue;
    }
    ASSERT_TRUE(row) << c.row;
    EXPECT_EQ(row->broker_type, BrokerType::dhan);
    EXPECT_EQ(row->broker_token, c.token) << c.row;
    EXPECT_EQ(row->exchange, c.exchange) << c.row;
    EXPECT_EQ(row->instrument_type, c.kind) << c.row;
  }
}

TEST(DhanScripMasterCsv, SymbolAndName) {
  // The trading symbol is empty, so the custom symbol takes its place, trimmed at both ends with
  // its inner space kept.
  auto row = one_row("NSE,I,13,,  Nifty 50 ,,,,,,");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->broker_symbol, "Nifty 50");
  EXPECT_EQ(row->amibroker_symbol, "Nifty 50");
  EXPECT_EQ(row->name, "");  // the name column exists, even when empty

  // Both symbols are filled here, and the trading symbol wins over the custom one.
  row = one_row("NSE,E,1, TCS ,Tata,,,,,, Tata Consultancy ");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->broker_symbol, "TCS");
  EXPECT_EQ(row->name, "Tata Consultancy");

  // Without the name column the symbol is the name; without the custom-symbol
  // column an empty trading symbol drops the row.
  auto rows = parse_dhan_scrip_master_csv(
      "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL\nNSE,E,1,INFY\nNSE,E,2,\n", 0);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().name, "INFY");
}

// Each column has its own fallback. An unreadable lot, or one below 1, becomes 1, a fraction is
// cut (1.9 gives 1) and 99999999999 stops at 4294967295. An unreadable tick becomes 0.05, but 0
// and -0.5 are kept as they are. A strike that is unreadable or not above 0 is left out.
TEST(DhanScripMasterCsv, Numbers) {
  const struct {
    const char* lot;
    const char* tick;
    const char* strike;
    std::uint32_t lot_size;
    double tick_size;
    std::optional<double> strike_value;
  } cases[] = {
      {"0", "x", "0", 1, 0.05, std::nullopt},
      {"-5", "0", "-1", 1, 0.0, std::nullopt},
      {"abc", "-0.5", "24500.00", 1, -0.5, 24500.0},
      {"1.9", "", "", 1, 0.05, std::nullopt},
      {" 75 ", " 0.05 ", " 100.5 ", 75, 0.05, 100.5},
      {"+25", "+1", "+3", 25, 1.0, 3.0},
      {"99999999999", "1e-2", "1e3", 4294967295u, 0.01, 1000.0},
      {"2.5e1", "5.", ".5", 25, 5.0, 0.5},
      {"nan", "inf", "inf", 1, 0.05, std::nullopt},  // not finite: not a number here
      {"++3", "--1", "0x10", 1, 0.05, std::nullopt},
  };
  for (const auto& c : cases) {
    // Segment D with CE makes the row an option. The three texts land in the lot, tick and strike
    // columns, and the last two commas leave expiry and name empty.
    const auto row = one_row(std::string("NSE,D,9,N,,CE,") + c.lot + "," + c.tick + "," +
                             c.strike + ",,");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->lot_size, c.lot_size) << c.lot;
    EXPECT_EQ(row->tick_size, c.tick_size) << c.tick;
    // Comparing optionals checks both that a strike is present and what it is.
    EXPECT_EQ(row->strike, c.strike_value) << c.strike;
  }
}

// Two different date styles pass through unchanged apart from trimming, so the parser does not
// interpret the date. A blank field gives no expiry rather than an empty string.
TEST(DhanScripMasterCsv, ExpiryIsKeptAsText) {
  auto row = one_row("NSE,D,9,N,,CE,,,, 2024-12-26 14:30:00 ,");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->expiry, "2024-12-26 14:30:00");
  row = one_row("NSE,D,9,N,,CE,,,,26DEC2024,");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->expiry, "26DEC2024");
  row = one_row("NSE,D,9,N,,CE,,,,  ,");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->expiry, std::nullopt);
}

// Bad encoding is treated by place: in the header it fails the whole parse, while in a row it only
// drops that row. In the duplicate-header case, taking the second id column would read x, drop the
// row and give an error instead of one row.
TEST(DhanScripMasterCsv, FileLevelCases) {
  const struct {
    const char* what;
    std::string text;
    std::size_t max_rows;
    std::variant<std::size_t, std::string> expected;  // row count or error
  } cases[] = {
      {"header only", kHeader, 0, std::string("Dhan Scrip Master returned 0 instruments")},
      {"empty file", "", 0, std::string("Dhan Scrip Master returned 0 instruments")},
      {"no security id column", "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_TRADING_SYMBOL\nNSE,E,X\n", 0,
       std::string("Dhan Scrip Master returned 0 instruments")},
      {"short row", "SEM_TRADING_SYMBOL,SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TICK_SIZE\n"
                    "X,NSE,E,5\n", 0, std::size_t{1}},
      {"max rows", std::string(kHeader) + "NSE,E,1,A\nNSE,C,2,B\nNSE,E,3,C\nNSE,E,4,D\n", 2,
       std::size_t{2}},
      {"BOM and CRLF", std::string("\xEF\xBB\xBF") + "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,"
                       "SEM_TRADING_SYMBOL\r\nNSE,E,1,A\r\n", 0, std::size_t{1}},
      {"first duplicate header wins",
       "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL,SEM_SMST_SECURITY_ID\n"
       "NSE,E,1,A,x\n", 0, std::size_t{1}},
      {"header case matters", "sem_exm_exch_id,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL\nNSE,E,1,A\n",
       0, std::string("Dhan Scrip Master returned 0 instruments")},
      {"header not UTF-8", "SEM_SMST_SECURITY_ID,\xFF\nNSE\n", 0,
       std::string("CSV parse error: record 0 (line: 1): invalid utf-8 in field 1")},
  };
  for (const auto& c : cases) {
    const auto rows = parse_dhan_scrip_master_csv(c.text, c.max_rows);
    // The alternative held by the variant chooses the check: a string is the exact error text, a
    // number is the row count.
    if (std::holds_alternative<std::string>(c.expected)) {
      ASSERT_FALSE(rows) << c.what;
      EXPECT_EQ(rows.error(), std::get<std::string>(c.expected)) << c.what;
    } else {
      ASSERT_TRUE(rows) << c.what << ": " << rows.error();
      EXPECT_EQ(rows->size(), std::get<std::size_t>(c.expected)) << c.what;
    }
  }
  // The limit counts kept rows, not rows read. Row 2 is dropped for its segment, so the two
  // results are ids 1 and 3; counting rows read would leave id 1 alone.
  const auto limited = parse_dhan_scrip_master_csv(
      std::string(kHeader) + "NSE,E,1,A\nNSE,C,2,B\nNSE,E,3,C\nNSE,E,4,D\n", 2);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->at(1).broker_token, "NSE_EQ:3");
}

TEST(DhanScripMasterCsv, FixtureFromStreamMatchesText) {
  const char* data = std::getenv("TARVINE_TEST_DATA");
  // Must stop the test when the variable is unset, because building a std::string from a null
  // pointer is undefined.
  ASSERT_NE(data, nullptr);
  // Binary mode keeps the file's line ends as they are on each platform.
  std::ifstream file(std::string(data) + "/dhan/scrip_master_small.csv", std::ios::binary);
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  std::istringstream stream(text.str());
  const auto from_stream = parse_dhan_scrip_master_csv(stream, 0);
  const auto from_text = parse_dhan_scrip_master_csv(text.str(), 0);
  ASSERT_TRUE(from_stream) << from_stream.error();
  ASSERT_TRUE(from_text);
  // Compares whole records, so the stream and text forms must agree in each field and in row
  // order.
  EXPECT_EQ(*from_stream, *from_text);
  // Also guards the loop below, where the index runs over the rows and reads a tickers array of
  // exactly six entries.
  ASSERT_EQ(from_text->size(), 6u);  // the C-segment row is dropped

  const auto& option = from_text->at(2);
  EXPECT_EQ(option.broker_token, "NSE_FNO:52175");
  EXPECT_EQ(option.broker_symbol, "NIFTY-Dec2024-24500-CE");
  // The fixture has a name column, so an empty name stays empty and is not replaced by the symbol.
  EXPECT_EQ(option.name, "");
  EXPECT_EQ(option.instrument_type, "OPT");
  EXPECT_EQ(option.expiry, "2024-12-26 14:30:00");
  EXPECT_EQ(option.strike, 24500.0);
  EXPECT_EQ(option.lot_size, 25u);
  EXPECT_EQ(option.tick_size, 5.0);
  EXPECT_EQ(from_text->at(4).name, "RELIANCE INDUSTRIES, LTD");
  EXPECT_EQ(from_text->at(5).broker_token, "MCX_COMM:234230");
  EXPECT_EQ(from_text->at(0).strike, std::nullopt);
  EXPECT_EQ(from_text->at(0).tick_size, 0.0);

  // DhanHQ's dashed contract symbols get the usual host tickers.
  const char* const tickers[] = {"NIFTY",           "HDFCBANK", "NIFTY26DEC2424500CE",
                                 "NIFTY26DEC24FUT", "RELIANCE", "CRUDEOIL17JAN25FUT"};
  for (std::size_t i = 0; i < from_text->size(); ++i) {
    // Works on a copy because normalizing changes the record in place. For the option,
    // NIFTY-Dec2024-24500-CE with expiry 2024-12-26 becomes NIFTY26DEC2424500CE; the day 26 is
    // found only in the expiry.
    InstrumentRecord row = from_text->at(i);
    normalize_instrument_record(row);
    EXPECT_EQ(row.amibroker_symbol, tickers[i]) << row.broker_symbol;
  }
}

}  // namespace
}  // namespace tarvine
