// Kotak scrip resolution and the scrip-master rows, over the tiny segment
// files in tests/data/kotak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/brokers/kotak/kotak_scrip.h"
#include "core/brokers/kotak/kotak_scrip_master.h"

namespace tarvine {
namespace {

// Checks three stages over small segment files and literal rows: turning a token and symbol into a
// segment and scrip number, splitting CSV text, and mapping CSV rows to instrument records.
// read_file() loads a fixture by its position in kotak_segment_files() and runs it through the
// parser, and expect_rows() compares the records field by field. RowRules calls the row parser
// directly for cases the fixtures lack. A fixture that cannot be opened reads as empty text, so it
// shows up as a wrong row count.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("TARVINE_TEST_DATA");
  std::ifstream in(std::filesystem::path(root ? root : "tests/data") / "kotak" / name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(KotakScrip, Resolution) {
  // The token is read as a prefix and a value joined by ":" or "|", and prefixes such as NFO or
  // BSE_EQ are mapped to segment names. When the token gives nothing, the symbol can still name an
  // index: "x" with "midcpnifty" gives 26074, while "11536" with "TCS" gives nothing. The flag
  // depends on segment and value together: 26000 sets it under nse_cm but not under nse_com. The
  // NSE_INDEX prefix turns an index name into its number, whereas "nse_cm|India VIX" keeps the
  // name.
  const struct {
    const char* token;
    const char* symbol;
    std::optional<KotakScrip> expected;
  } cases[] = {
      {"  nse_cm:11536  ", "TCS", KotakScrip{"nse_cm", "11536", false}},
      {"NFO|35001", "NIFTYFUT", KotakScrip{"nse_fo", "35001", false}},
      {"nse_cm:26009", "", KotakScrip{"nse_cm", "26009", true}},
      {"", "nifty-i", KotakScrip{"nse_cm", "26000", true}},
      {"BSE_EQ:500325", "RELIANCE", KotakScrip{"bse_cm", "500325", false}},
      {"nse_cm|India VIX", "VIX", KotakScrip{"nse_cm", "India VIX", false}},
      {"nse_cm:26017", "VIX", KotakScrip{"nse_cm", "26017", true}},
      {"bse:12", "", KotakScrip{"bse_cm", "12", true}},
      {"idx_i:51", "", KotakScrip{"bse_cm", "1", true}},
      {"NSE_INDEX|Nifty Fin Service", "", KotakScrip{"nse_cm", "26037", true}},
      {"x", "midcpnifty", KotakScrip{"nse_cm", "26074", true}},
      {"MCX:229000", "CRUDE", KotakScrip{"mcx_fo", "229000", false}},
      {"cds|1234", "USDINR", KotakScrip{"cde_fo", "1234", false}},
      {"nco:26000", "", KotakScrip{"nse_com", "26000", false}},
      {"XYZ:1", "", std::nullopt},
      {"11536", "TCS", std::nullopt},
      {"nse_cm:   ", "", std::nullopt},
      {"nse_cm|a:b", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_kotak_scrip(c.token, c.symbol), c.expected) << c.token << " / " << c.symbol;
  }
}

TEST(KotakScrip, CsvSplitting) {
  // One text covers the quoting and line rules: a comma inside quotes stays in its field, a
  // doubled quote becomes one, CR LF and LF both end a row, the blank line gives no row, and the
  // last row needs no line end.
  const auto rows = split_csv("a,\"b,c\",\"d\"\"e\"\r\n\n,x\r\nlast");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "b,c", "d\"e"}));
  // The leading comma yields an empty first field; dropping it would shift each later value under
  // the wrong header.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"last"}));
  EXPECT_TRUE(split_csv("").empty());
}

// One record per listed token; every field that the parser sets.
struct Expected {
  std::string token;
  // Compared with both broker_symbol and amibroker_symbol, which the parser fills with the same
  // text.
  std::string symbol;
  std::string name;
  std::string exchange;
  std::string type;
  // An ISO date, or empty for cash rows and for a contract without a usable expiry.
  std::optional<std::string> expiry;
  std::optional<double> strike;
  std::uint32_t lot;
  double tick;
};

// The ASSERT on the size leaves this helper before the loop could index past the end of got. It
// does not end the calling test, so later expect_rows() calls still run.
void expect_rows(const std::vector<InstrumentRecord>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& g = got[i];
    const auto& w = want[i];
    // Adds the token to each failure message, since the loop shares its check lines between all
    // rows.
    SCOPED_TRACE(w.token);
    EXPECT_EQ(g.broker_type, BrokerType::kotak);
    EXPECT_EQ(g.broker_token, w.token);
    EXPECT_EQ(g.broker_symbol, w.symbol);
    EXPECT_EQ(g.amibroker_symbol, w.symbol);
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.exchange, w.exchange);
    EXPECT_EQ(g.instrument_type, w.type);
    EXPECT_EQ(g.expiry, w.expiry);
    EXPECT_EQ(g.strike, w.strike);
    EXPECT_EQ(g.lot_size, w.lot);
    EXPECT_DOUBLE_EQ(g.tick_size, w.tick);
  }
}

// The index follows the download order: 0 nse_cm, 1 bse_cm, 2 nse_fo, 3 bse_fo, 4 mcx_fo, 5
// cde_fo, 6 nse_com. Reordering that table breaks the calls below.
std::vector<InstrumentRecord> read_file(std::size_t file_index, std::size_t max_rows = 0) {
  const KotakSegmentFile& file = kotak_segment_files()[file_index];
  std::vector<InstrumentRecord> rows;
  (void)append_kotak_master_rows(file, fixture(std::string(file.file)), rows, max_rows);
  return rows;
}

TEST(KotakScripMaster, CashFiles) {
  // Index rows keep their nse_cm token but move to the exchange NSE_INDEX and the type INDEX. The
  // comma in "RELIANCE, INDS" shows that quoted fields survive the whole path.
  expect_rows(read_file(0),
              {
                  {"nse_cm:11536", "TCS-EQ", "TCS", "NSE", "EQ", {}, {}, 1, 0.05},
                  {"nse_cm:26000", "NIFTY 50", "NIFTY 50", "NSE_INDEX", "INDEX", {}, {}, 1, 0.05},
                  {"nse_cm:99999", "SOMEIDX", "SOME INDEX", "NSE_INDEX", "INDEX", {}, {}, 1, 0.05},
                  {"nse_cm:2885", "RELIANCE-EQ", "RELIANCE, INDS", "NSE", "EQ", {}, {}, 2, 0.05},
              });
  // Header names with blanks around them, CR LF line ends.
  expect_rows(read_file(1),
              {
                  {"bse_cm:500325", "RELIANCE", "RELIANCE", "BSE", "EQ", {}, {}, 1, 0.05},
                  {"bse_cm:1", "SENSEX", "SENSEX", "BSE_INDEX", "INDEX", {}, {}, 1, 0.05},
              });
}

TEST(KotakScripMaster, DerivativeFiles) {
  // Futures carry no strike and options do. The third row has no expiry and is still kept, so a
  // missing date does not drop a contract.
  expect_rows(read_file(2),
              {
                  {"nse_fo:35001", "NIFTY24JANFUT", "NIFTY", "NFO", "FUT", "2024-01-17", {}, 50, 0.05},
                  {"nse_fo:35002", "NIFTY24JAN22500CE", "NIFTY", "NFO", "OPT", "2024-01-17", 22500.0, 1,
                   0.05},
                  {"nse_fo:35003", "NIFTY24JAN22600PE", "NIFTY", "NFO", "OPT", {}, 22600.0, 1, 0.05},
              });
  expect_rows(read_file(3), {{"bse_fo:845123", "SENSEX24JANFUT", "SENSEX", "BFO", "FUT", "2014-01-18",
                              {}, 10, 0.05}});
  // The tick of 0.00025 differs from the currency default of 0.0025, so it has to come from the
  // row itself.
  expect_rows(read_file(5), {{"cde_fo:1234", "USDINR24JAN83CE", "USDINR", "CDS", "OPT", "2024-01-17",
                              83.0, 1000, 0.00025}});
  expect_rows(read_file(6), {{"nse_com:777", "GOLD24JAN6500CE", "GOLD", "NSE_COM", "OPT", "2024-01-17",
                              6500.0, 1, 1.0}});
}

TEST(KotakScripMaster, RowRules) {
  const std::vector<std::string> headers = {"pSymbol", "pTrdSymbol", "pSymbolName", "pInstType",
                                            "lLotSize", "dTickSize"};
  // The exchange stays "NFO" for each call because the rules tested here depend on the segment and
  // the row, not on the exchange.
  const auto parse = [&](std::string_view segment, std::vector<std::string> row) {
    return parse_kotak_scrip_master(segment, "NFO", headers, row);
  };
  // A row without a token cannot be addressed, so an empty or blank pSymbol yields no record.
  EXPECT_FALSE(parse("nse_fo", {"", "X"}));
  EXPECT_FALSE(parse("nse_fo", {"   ", "X"}));
  // A short row reads its missing columns as empty.
  auto short_row = parse("nse_fo", {"42"});
  ASSERT_TRUE(short_row);
  EXPECT_EQ(short_row->broker_symbol, "");
  EXPECT_EQ(short_row->lot_size, 1u);
  EXPECT_EQ(short_row->instrument_type, "FUT");
  // Lot sizes: rounded, at least 1, at most the 32-bit maximum.
  EXPECT_EQ(parse("nse_fo", {"1", "X", "", "", "1.4", ""})->lot_size, 1u);
  // 1e12 does not fit in 32 bits, and in C++ converting such a double to an unsigned integer is
  // undefined, so the limit has to be applied before the conversion.
  EXPECT_EQ(parse("nse_fo", {"1", "X", "", "", "1e12", ""})->lot_size, 4'294'967'295u);
  EXPECT_EQ(parse("nse_fo", {"1", "X", "", "", "-3", ""})->lot_size, 1u);
  // Currency ticks default to 0.0025, other segments to 0.05.
  EXPECT_DOUBLE_EQ(parse("cde_fo", {"1", "X", "", "", "", "0"})->tick_size, 0.0025);
  // Text that is not a number falls back to the default just as the zero above does.
  EXPECT_DOUBLE_EQ(parse("mcx_fo", {"1", "X", "", "", "", "abc"})->tick_size, 0.05);
  // A file without a pSymbol column gives nothing.
  const std::vector<std::string> no_symbol = {"pTrdSymbol"};
  const std::vector<std::string> row = {"X"};
  EXPECT_FALSE(parse_kotak_scrip_master("nse_cm", "NSE", no_symbol, row));
}

TEST(KotakScripMaster, RowLimitStopsTheFile) {
  std::vector<InstrumentRecord> rows;
  const KotakSegmentFile& file = kotak_segment_files()[0];
  // False means the limit cut the file short: two of its four rows were taken.
  EXPECT_FALSE(append_kotak_master_rows(file, fixture(std::string(file.file)), rows, 2));
  EXPECT_EQ(rows.size(), 2u);
  // Empty text counts as read to the end. The two earlier rows remain, so the function appends and
  // does not clear, and the limit 0 does not stop it although rows is not empty.
  EXPECT_TRUE(append_kotak_master_rows(file, "", rows, 0));
  EXPECT_EQ(rows.size(), 2u);
}

}  // namespace
}  // namespace tarvine
