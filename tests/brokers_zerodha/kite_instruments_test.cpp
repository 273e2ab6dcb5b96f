/*
 * Checks how the instruments CSV becomes records: which exchange and type a row gets, how numbers
 * are rounded or replaced, and what happens to damaged text. One test compares a fixture file with
 * a full list of expected records, others feed small inline tables for single rules, and another
 * corrupts the fixture at random to show the parser survives it. The second argument of the parser
 * caps the number of rows, and 0 means no cap.
 */
#include "core/brokers/zerodha/kite_instruments.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <random>

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// The default path is relative, so without the environment variable the tests must run from the
// directory that holds tests/data. A missing file gives an empty string here, which the caller has
// to check. Binary mode keeps line endings as they are in the file.
std::string fixture() {
  const char* dir = std::getenv("TARVINE_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : "tests/data") + "/zerodha/instruments.csv", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

InstrumentRecord record(std::string token, std::string symbol, std::string name, std::string exchange,
                        std::string type, std::optional<std::string> expiry,
                        std::optional<double> strike, std::uint32_t lot, double tick) {
  InstrumentRecord r;
  r.broker_type = BrokerType::zerodha;
  r.broker_token = std::move(token);
  // The symbol fills two fields, so it is copied here first and moved on the next line; swapping
  // the two would copy from a moved-from string.
  r.broker_symbol = symbol;
  r.amibroker_symbol = std::move(symbol);
  r.name = std::move(name);
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(type);
  r.expiry = std::move(expiry);
  r.strike = strike;
  r.lot_size = lot;
  r.tick_size = tick;
  return r;
}

// The token prefix and the exchange field can differ: an index has prefix NSE but exchange
// NSE_INDEX, and prefix NCO goes with NSE_COM. Strike stays empty for futures, and also for the
// option whose symbol carries a strike of 0.
TEST(KiteInstrumentsCsv, FixtureRowsBySegmentTypeAndNumberRules) {
  const std::string csv = fixture();
  ASSERT_FALSE(csv.empty());
  const auto rows = parse_kite_instruments_csv(csv, 0);
  const std::vector<InstrumentRecord> want = {
      record("NSE:256265", "NIFTY 50", "NIFTY 50", "NSE_INDEX", "INDEX", {}, {}, 1, 0.05),
      record("BSE:265", "SENSEX", "SENSEX", "BSE_INDEX", "INDEX", {}, {}, 1, 0.05),
      record("NSE:408065", "INFY", "INFOSYS, LTD.", "NSE", "EQ", {}, {}, 1, 0.05),
      record("NFO:12345678", "NIFTY24JAN21000CE", "NIFTY", "NFO", "CE", "2024-01-25", 21000, 50, 0.05),
      record("NFO:12345679", "NIFTY24JAN0CE", "NIFTY", "NFO", "CE", "2024-01-25", {}, 1, 0.05),
      record("NFO:12345680", "NIFTY24JANFUT", "NIFTY", "NFO", "FUT", "2024-01-25", {}, 2, 0.05),
      record("MCX:12345681", "GOLDM24FEBFUT", "GOLDM", "MCX", "FUT", "2024-02-05", {}, 1, 1),
      record("CDS:12345682", "USDINR24JAN83PE", "USDINR", "CDS", "PE", "2024-01-25", 83.25, 1000, 0.0025),
      record("NCO:12345686", "NCOFUT", "NATGAS", "NSE_COM", "FUT", "2024-01-25", {}, 1250, 0.1),
  };
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i], want[i]) << i;

  // The cap keeps the first rows in file order.
  const auto first_three = parse_kite_instruments_csv(csv, 3);
  ASSERT_EQ(first_three.size(), 3u);
  EXPECT_EQ(first_three[2].broker_token, "NSE:408065");
}

TEST(KiteInstrumentsCsv, NumbersNamesAndUnreadableInput) {
  const std::string header = "instrument_token,tradingsymbol,name,segment,exchange,instrument_type,lot_size,tick_size\n";
  // Lots round to the nearest whole number with halves going up (2.5 gives 3), then are held
  // between 1 and the 32-bit maximum. So 0.4 rounds to 0 and is raised to 1, while text, infinity
  // and NaN also give 1.
  const struct {
    const char* lot;
    std::uint32_t want;
  } lots[] = {{"0", 1}, {"0.4", 1}, {"1.5", 2}, {"2.5", 3}, {"x", 1}, {"", 1}, {"-7", 1},
              {"+25", 25}, {"1e12", 4294967295u}, {"inf", 1}, {"nan", 1}};
  for (const auto& c : lots) {
    const auto rows = parse_kite_instruments_csv(
        header + "1,A,,NSE,NSE,EQ," + c.lot + ",0.05\n", 0);
    ASSERT_EQ(rows.size(), 1u) << c.lot;
    EXPECT_EQ(rows[0].lot_size, c.want) << c.lot;
    EXPECT_EQ(rows[0].name, "A") << "an empty name takes the trading symbol";
  }
  // A tick size must be a positive number; otherwise 0.05 is used.
  for (const char* tick : {"0", "-1", "abc", "nan"}) {
    const auto rows = parse_kite_instruments_csv(header + "1,A,N,NSE,NSE,EQ,1," + tick + "\n", 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].tick_size, 0.05) << tick;
  }
  EXPECT_TRUE(parse_kite_instruments_csv("", 0).empty());
  EXPECT_TRUE(parse_kite_instruments_csv("\xff\xfe,bad\n1,2\n", 0).empty()) << "header not UTF-8";
  // A record that is not UTF-8 is skipped; the next one is read.
  const auto rows = parse_kite_instruments_csv(
      header + "1,\xff,N,NSE,NSE,EQ,1,1\n2,B,N,NSE,NSE,EQ,1,1\n", 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].broker_token, "NSE:2");
  // Quoted fields may hold commas, quotes and line breaks; a later duplicate header wins.
  const auto quoted = parse_kite_instruments_csv(
      "instrument_token,tradingsymbol,name,segment,exchange,instrument_type,name\n"
      "7,\"A,B\",ignored,NSE,NSE,EQ,\"say \"\"hi\"\"\nthere\"\n",
      0);
  // The line break inside the quotes must not end the record, so there is one row. Its name comes
  // from the seventh column, not the third, and each doubled quote becomes a single one.
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0].broker_symbol, "A,B");
  EXPECT_EQ(quoted[0].name, "say \"hi\"\nthere");
}

TEST(KiteInstrumentsCsv, ArbitraryBytesNeverCrash) {
  const std::string csv = fixture();
  // The fixed seed replays the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    std::string mutated = csv;
    for (int k = 0; k < 20 && !mutated.empty(); ++k) {
      // The replacements are characters that matter to a CSV reader, a byte that is invalid in
      // UTF-8, and a few harmless ones.
      mutated[rng() % mutated.size()] = "\",\r\n\xff x9"[rng() % 8];
    }
    // The cut can fall anywhere, also inside a quoted field. Adding 1 lets the full length occur
    // and keeps the divisor above zero.
    mutated.resize(rng() % (mutated.size() + 1));
    // Twenty edits can add at most twenty line breaks, so the row count has to stay small.
    EXPECT_LE(parse_kite_instruments_csv(mutated, 0).size(), 40u);
  }
}

// The header maps a name to a column index. Column b points at index 3 of a two-field record and c
// is not in the header; both must read as empty, not out of range.
TEST(KiteCsvField, TrimmedAndEmptyWhenAbsent) {
  const KiteCsvHeader header = {{"a", 0}, {"b", 3}};
  const KiteCsvRecord record = {"  x  ", "y"};
  EXPECT_EQ(kite_csv_field(header, record, "a"), "x");
  EXPECT_EQ(kite_csv_field(header, record, "b"), "");
  EXPECT_EQ(kite_csv_field(header, record, "c"), "");
}

}  // namespace
}  // namespace tarvine
