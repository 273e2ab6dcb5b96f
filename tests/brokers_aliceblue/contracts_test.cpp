// Contract-master CSV files over tiny fixtures: one seen set across segments.
#include "core/brokers/aliceblue/contracts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// Binary mode hands the BOM and CRLF line ends to the parser unchanged. A file that cannot be
// opened gives an empty string, so a wrong TARVINE_TEST_DATA or working directory shows up as
// missing rows, not as a read error.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("TARVINE_TEST_DATA");
  std::ifstream in(std::string(root ? root : "tests/data") + "/aliceblue/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fills the record by position, so the order here must follow the field order of InstrumentRecord.
// Adjacent strings would swap without a compiler error.
InstrumentRecord row(std::string token, std::string broker_symbol, std::string amibroker_symbol,
                     std::string name, std::string exchange, std::string type,
                     std::optional<std::string> expiry, std::optional<double> strike,
                     std::uint32_t lot, double tick) {
  return InstrumentRecord{BrokerType::aliceblue, std::move(token), std::move(broker_symbol),
                          std::move(amibroker_symbol), std::move(name), std::move(exchange),
                          std::move(type), std::move(expiry), strike, lot, tick};
}

// Rows and seen keys carry over from one segment to the next. INDICES must come first, since the
// first record with a key is the one kept, and max_rows limits the total and not each file.
std::vector<InstrumentRecord> parse_all(std::size_t max_rows, std::set<std::string>* seen_out = nullptr) {
  std::vector<InstrumentRecord> rows;
  std::set<std::string> seen;
  for (const char* segment : {"INDICES", "NSE", "NFO", "CDS"}) {
    parse_aliceblue_contracts(segment, fixture(std::string(segment) + ".csv"), rows, seen, max_rows);
  }
  if (seen_out) *seen_out = seen;
  return rows;
}

TEST(AliceBlueContracts, SegmentsShareOneSeenSet) {
  std::set<std::string> seen;
  const auto rows = parse_all(0, &seen);
  // Order matters as well as content: rows follow the segments and then the lines of each file.
  // The lot of 4294967295 is the largest value a 32-bit field can hold.
  const std::vector<InstrumentRecord> expected = {
      row("NSE:26000", "Nifty 50", "NIFTY 50", "NIFTY 50", "NSE", "INDEX", {}, {}, 1, 0.05),
      row("BSE:1", "SENSEX", "SENSEX", "SENSEX", "BSE", "INDEX", {}, {}, 1, 0.05),
      row("NSE:26999", "NIFTY SMALL", "NIFTY SMALL", "NIFTY SMALL", "NSE", "INDEX", {}, {}, 1, 0.05),
      // NSE: the INDICES row of NSE:26000 wins; BOM, blanks and CRLF are read through.
      row("NSE:2885", "RELIANCE-EQ", "RELIANCE", "RELIANCE INDUSTRIES LTD", "NSE", "EQ", {}, {}, 1, 0.05),
      row("NSE:12345", "ABC-N1", "ABC-N1", "ABC, BOND", "NSE", "EQ", {}, {}, 1, 0.05),
      row("NSE:777", "SYM-BE", "SYM", "SYM", "NSE", "EQ", {}, {}, 1, 0.05),
      row("NSE:999", "SHORT", "SHORT", "SHORT", "NSE", "EQ", {}, {}, 1, 0.05),
      row("NFO:49081", "NIFTY24MAY22500CE", "NIFTY", "NIFTY 30 MAY 22500 CE", "NFO", "OPT",
          "2024-05-30", 22500.0, 25, 0.05),
      row("NFO:49082", "NIFTY24MAY22500PE", "NIFTY", "NIFTY 30 MAY 22500 PE", "NFO", "OPT",
          "2024-05-30", 22500.0, 25, 0.05),
      row("NFO:49083", "NIFTY24MAYFUT", "NIFTY", "NIFTY MAY FUT", "NFO", "FUT", {}, {}, 26, 0.05),
      row("NFO:49084", "BANKNIFTY", "BANKNIFTY", "BANKNIFTY", "NFO", "OPT", "2024-05-30", {}, 15, 0.05),
      row("NFO:49085", "FORMATTED ONLY", "FORMATTED ONLY", "FORMATTED ONLY", "NFO", "FUT", {}, {},
          4294967295u, 0.05),
      row("CDS:1001", "USDINR24MAYFUT", "USDINR", "USDINR", "CDS", "FUT", {}, {}, 1000, 0.0025),
      row("CDS:1002", "EURINR24MAYFUT", "EURINR", "EURINR", "CDS", "FUT", {}, {}, 1000, 0.005),
  };
  // Has to stop the test on a mismatch, because the loop below indexes both lists by the same
  // counter.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << i;
  std::set<std::string> tokens;
  for (const auto& r : rows) tokens.insert(r.broker_token);
  EXPECT_EQ(seen, tokens);  // a record without any symbol uses up no key
}

TEST(AliceBlueContracts, RowLimit) {
  // INDICES fills three places and NSE the other two, NSE:2885 and NSE:12345. The repeated
  // NSE:26000 takes up no place, so the limit counts rows kept, not lines read.
  const auto five = parse_all(5);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five.back().broker_token, "NSE:12345");
  // Three blank records already meet the limit of 3. The parser must count what the caller's list
  // holds on entry, and must not mark keys as seen for rows it cannot add.
  std::vector<InstrumentRecord> rows(3);
  std::set<std::string> seen;
  parse_aliceblue_contracts("NSE", fixture("NSE.csv"), rows, seen, 3);  // already full
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_TRUE(seen.empty());
}

TEST(AliceBlueContracts, UnreadableInputGivesNoRows) {
  // In turn: no text, a header whose open quote swallows the rest, a header without data, and a
  // header with none of the needed columns.
  for (const char* text : {"", "\"exch,token\nNSE,1\n", "exch,token\n", "a,b\nNSE,1\n"}) {
    std::vector<InstrumentRecord> rows;
    std::set<std::string> seen;
    parse_aliceblue_contracts("NSE", text, rows, seen, 0);
    EXPECT_TRUE(rows.empty()) << text;
  }
  // A broken quote spoils only its own record.
  std::vector<InstrumentRecord> rows;
  std::set<std::string> seen;
  parse_aliceblue_contracts("MCX", "exch,token,symbol\nMCX,1,GOLD\nMCX,2,\"SILVER\n", rows, seen, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].broker_token, "MCX:1");
  // The text has no instrument type column, so FUT here is what the MCX segment gives by default.
  EXPECT_EQ(rows[0].instrument_type, "FUT");

  // A quote inside a bare field is text; one after blanks opens a quoted field.
  rows.clear();
  // The seen set still holds MCX:1 from above, which does not clash with the BSE keys. In the
  // first record the quoted comma stays in the name and the blank after the closing quote is
  // dropped; the second record shows that parsing carries on normally.
  parse_aliceblue_contracts("BSE", "exch,token,symbol,formatted ins name\nBSE,5,AB\"C, \"X, Y\" \nBSE,6,D,E\n",
                            rows, seen, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].broker_symbol, "AB\"C");
  EXPECT_EQ(rows[0].name, "X, Y");
  EXPECT_EQ(rows[1].broker_token, "BSE:6");
}

}  // namespace
}  // namespace tarvine
