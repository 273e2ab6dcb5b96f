/*
 * Pins the instrument search to exact results on a small fixed master. Index entries keep the
 * master's row numbers, so the tests name rows by constants and can tell which of several
 * duplicate spellings was returned. The path is followed from prepared entries through filter,
 * rank and de-duplication to the ordered, limited list. An empty query takes a different course,
 * since it lists rows without ranking them. The date is an argument of the calls, so one index can
 * be read as of several days.
 */
#include "core/symbols/instrument_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/symbols/master_fixture.h"

namespace tarvine {
namespace {

using namespace testing;

// The expiry day of the January NIFTY contracts. They still count as active, with 0 days left,
// while the December future has expired.
constexpr ist::CivilDate kJan25{2024, 1, 25};

// Googletest builds a new fixture object for each test, so a test may move or change these members
// without affecting another.
class InstrumentSearch : public ::testing::Test {
 protected:
  // Has to be declared before the index: members are initialised in declaration order, and the
  // index is built from these rows.
  std::vector<InstrumentRecord> master = fixture_master();
  SymbolSearchIndex index = build_symbol_search_index(master);

  std::vector<std::size_t> search(std::string_view query, std::string_view exchange = "ALL",
                                  std::string_view segment = "ALL", std::size_t limit = 250) {
    return search_instruments(index, query, exchange, segment, kJan25, limit);
  }
  // Looks the search's results up in the master, which works because both use the same row
  // numbers.
  std::vector<std::string> symbols(const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    for (const std::size_t r : rows) out.push_back(master[r].amibroker_symbol);
    return out;
  }
};

TEST_F(InstrumentSearch, IndexEntriesArePreparedOnce) {
  ASSERT_EQ(index.size(), master.size());
  const SymbolSearchEntry& call = index[kCall4];
  EXPECT_EQ(call.row_index, std::size_t(kCall4));
  EXPECT_EQ(call.symbol, "NIFTY25JAN2424500CE");
  EXPECT_EQ(call.underlying, "NIFTY");
  EXPECT_EQ(call.broker_symbol, "NFO:NIFTY25JAN2424500CE");
  EXPECT_EQ(call.broker_core, "NIFTY25JAN2424500CE");
  EXPECT_EQ(call.exchange_label, "NFO \u2022 NSE_FO");
  EXPECT_EQ(call.instrument_type, "OPT");
  EXPECT_EQ(call.side, std::optional<std::string_view>("CE"));
  // The fields are joined by single spaces, and the expiry appears both as 25JAN24 and as
  // 2024-01-25, so either spelling can be found.
  EXPECT_EQ(call.haystack,
            "NIFTY25JAN2424500CE NIFTY NFO:NIFTY25JAN2424500CE NIFTY25JAN2424500CE NIFTY NFO "
            "NFO \u2022 NSE_FO C4 24500 25JAN24 2024-01-25");
  const SymbolSearchEntry& equity = index[kRelianceNse];
  EXPECT_EQ(equity.broker_core, "RELIANCE");
  // Strike and both expiry spellings are empty here, but their separators stay: hence the three
  // spaces at the end.
  EXPECT_EQ(equity.haystack,
            "RELIANCE RELIANCE NSE:RELIANCE-EQ RELIANCE RELIANCE INDUSTRIES LTD NSE "
            "NSE \u2022 NSE_EQ NSE:RELIANCE-EQ   ");
  EXPECT_FALSE(equity.expiry_date.has_value());
  // Only option rows get a side, so an equity ending in CE has none.
  EXPECT_FALSE(index[kUltraCe].side.has_value());
  EXPECT_EQ(index[kNiftyPut].side, std::optional<std::string_view>("PE"));

  // Moving the index keeps its entries' texts valid.
  SymbolSearchIndex moved = std::move(index);
  EXPECT_EQ(moved[kCall4].symbol, "NIFTY25JAN2424500CE");
  EXPECT_EQ(count_active_instruments(moved, kJan25), master.size() - 2);  // two expired
  // On this earlier day nothing has expired, so the same index counts every row. Activity is
  // worked out per call and not fixed when the index is built.
  EXPECT_EQ(count_active_instruments(moved, {2023, 1, 1}), master.size());
}

// Indices come first, then equities, futures and options, with dated rows ordered by expiry.
// Unlike a ranked search, this listing does not merge duplicates: all six January calls appear,
// five from NFO and one from BFO.
TEST_F(InstrumentSearch, EmptyQueryListsByKindThenExpiry) {
  const std::vector<std::string> all = {
      "NIFTY",           "BANKNIFTY",           "INFY",
      "ULTRACE",         "RELIANCE",            "RELIANCE",
      "NIFTY25JAN24FUT", "BANKNIFTY31JAN24FUT", "BANKNIFTY31JAN24FUT",
      "NIFTY29FEB24FUT", "NIFTY25JAN2424500CE", "NIFTY25JAN2424500CE",
      "NIFTY25JAN2424500CE", "NIFTY25JAN2424500CE", "NIFTY25JAN2424500CE",
      "NIFTY25JAN2424500CE", "NIFTY25JAN2424500PE", "NIFTY29FEB2424500CE",
  };
  EXPECT_EQ(symbols(search("")), all);
  // U+3000, the ideographic space, is trimmed like a blank or a tab, so this counts as an empty
  // query.
  EXPECT_EQ(symbols(search(" \t\u3000")), all);
  EXPECT_EQ(symbols(search("", "ALL", "ALL", 3)), std::vector<std::string>(all.begin(), all.begin() + 3));
  EXPECT_EQ(symbols(search("", "", "FUTURES")),
            (std::vector<std::string>{"NIFTY25JAN24FUT", "BANKNIFTY31JAN24FUT",
                                      "BANKNIFTY31JAN24FUT", "NIFTY29FEB24FUT"}));
  // search_instruments trims its filters and ignores their case. search_filter_matches does
  // neither, so a direct caller has to pass them prepared.
  EXPECT_EQ(search("", " bfo ", "all"), (std::vector<std::size_t>{kBankJanFutBfo, kCall6}));
  EXPECT_EQ(search("", "ALL", "index"), (std::vector<std::size_t>{kNiftyIndex, kBankIndex}));
  EXPECT_EQ(search("", "BSE", "EQUITY"), (std::vector<std::size_t>{kInfyBse, kRelianceBse}));
  EXPECT_EQ(search("", "ALL", "OPTIONS").size(), 8u);
  EXPECT_TRUE(search("", "NSE_COM").empty());  // an exchange the master lacks
}

// Expected values are row numbers in result order, so a case fails when the right symbol comes
// from the wrong duplicate. Words match as substrings, which is why "nifty fut" also finds the
// BANKNIFTY futures, after the NIFTY ones.
TEST_F(InstrumentSearch, RanksMatches) {
  struct Case {
    const char* query;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      // Puts gain, and the query's words are read as NIFTY and PE.
      {"nifty put", {kNiftyPut}},
      // A strike makes a derivative query: calls, then puts, nearest first;
      // of the five NFO spellings of the call only the first is kept.
      {"nifty 24500", {kCall1, kCall6, kNiftyPut, kNiftyFebCall}},
      // The spelled broker symbol equals the query: its row wins the pair.
      {"NIFTY 25 JAN 24500 CE", {kCall3, kCall6}},
      {"nifty fut", {kNiftyJanFut, kNiftyFebFut, kBankJanFutNfo, kBankJanFutBfo}},
      {"nse:reliance", {kRelianceNse}},
      {"bse:reliance", {kRelianceBse}},
      {"reliance", {kRelianceNse, kRelianceBse}},
      // NIFTY50 is read as NIFTY: the index, its futures, the index whose broker
      // name starts with it, the options (plain query: -5), BANKNIFTY futures last.
      {"nifty50",
       {kNiftyIndex, kNiftyJanFut, kNiftyFebFut, kBankIndex, kCall1, kCall6, kNiftyPut,
        kNiftyFebCall, kBankJanFutNfo, kBankJanFutBfo}},
      {":nifty", {}},
      {"NIFTY28DEC23FUT", {}},  // expired
      {"crudeoil", {}},         // expired
      {"zzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.query;

  EXPECT_TRUE(search("nifty", "ALL", "ALL", 0).empty());
  // Duplicates are merged before the limit is applied; otherwise the two places would go to two
  // spellings of the same NFO call.
  EXPECT_EQ(search("nifty 24500", "ALL", "ALL", 2), (std::vector<std::size_t>{kCall1, kCall6}));
  EXPECT_EQ(search("nifty 24500", "NFO", "OPTIONS"),
            (std::vector<std::size_t>{kCall1, kNiftyPut, kNiftyFebCall}));
}

TEST_F(InstrumentSearch, ExchangePrefixTokens) {
  // Returns a set, since these checks are about which rows match and not about their order.
  auto pairs = [&](std::string_view query) {
    std::set<std::pair<std::string, std::string>> out;
    for (const std::size_t r : search(query)) out.insert({master[r].amibroker_symbol, master[r].exchange});
    return out;
  };
  // NFO rows match "NSE:" through their label 'NFO • NSE_FO'; BSE and BFO rows do not.
  const auto nse = pairs("NSE:");
  // Two indices, two equities, three futures and three options; the five spellings of the NFO call
  // collapse into one pair.
  EXPECT_EQ(nse.size(), 10u);
  for (const auto& [symbol, exchange] : nse) {
    EXPECT_TRUE(exchange == "NSE" || exchange == "NFO" || exchange == "NSE_INDEX") << exchange;
  }
  const auto nse_nifty = pairs("nse:nifty");
  EXPECT_TRUE(nse_nifty.count({"NIFTY25JAN24FUT", "NFO"}));
  EXPECT_TRUE(nse_nifty.count({"NIFTY", "NSE_INDEX"}));
  EXPECT_FALSE(nse_nifty.count({"NIFTY25JAN2424500CE", "BFO"}));
  EXPECT_TRUE(pairs("bfo:").count({"NIFTY25JAN2424500CE", "BFO"}));
  // NFO does not start with NSE_FO, so this match can only come through the label.
  EXPECT_TRUE(pairs("nse_fo:nifty").count({"NIFTY25JAN2424500CE", "NFO"}));
}

// A key is the score times 100, so 155 points read 15500. The days, kind class and exchange class
// that follow break ties in that order, the lower value first.
TEST_F(InstrumentSearch, ScoresAsRanked) {
  struct Case {
    const char* query;
    std::size_t row;
    SearchRank rank;
  };
  // For "nifty 24500" the NFO call, the BFO call and the put all have 13500 and 0 days. The put
  // falls behind by kind class 1, and the BFO call follows the NFO one by exchange class 1. The
  // February call lacks the 30 points for expiring today: 13500 - 3000 = 10500.
  const Case cases[] = {
      // 100 (symbol equals the tail) + 25 (and the first word) + 30 (undated, plain query).
      {"nse:reliance", kRelianceNse, {15500, 0, 0, 0}},
      // Puts gain 15 on a put query.
      {"nifty put", kNiftyPut, {15000, 0, 0, 0}},
      // Expiring today adds 30 on a derivative query; 35 days away adds nothing.
      {"nifty 24500", kCall1, {13500, 0, 0, 0}},
      {"nifty 24500", kNiftyFebCall, {10500, 35, 0, 0}},
      {"nifty 24500", kCall6, {13500, 0, 0, 1}},
      {"nifty 24500", kNiftyPut, {13500, 0, 1, 0}},
      // A two-digit word keeps the query plain: options lose 5, no expiry bonus.
      {"nifty 24", kCall1, {11000, 0, 2, 0}},
      {"nifty 24", kNiftyJanFut, {13500, 0, 1, 0}},
      // Undated rows get no expiry bonus on a derivative query; a non-option loses 15.
      {"ultrace ce", kUltraCe, {9000, 0, 1, 0}},
      {"nifty fut", kBankJanFutBfo, {7900, 6, 0, 1}},
      {"nifty fut", kNiftyJanFut, {16000, 0, 0, 0}},
      {"NIFTY 25 JAN 24500 CE", kCall3, {17000, 0, 0, 0}},
      {"NIFTY 25 JAN 24500 CE", kCall1, {15000, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto rank = rank_search_entry(index, c.query, c.row, kJan25);
    // An ASSERT, because the next check dereferences the rank.
    ASSERT_TRUE(rank.has_value()) << c.query << " #" << c.row;
    EXPECT_EQ(*rank, c.rank) << c.query << " #" << c.row << ": " << rank->key << " "
                             << rank->days << " " << rank->kind_class << " "
                             << rank->exchange_class;
  }
  // The word PUT is read as PE, which the call's texts do not contain, so there is no rank at all
  // rather than a low one.
  EXPECT_FALSE(rank_search_entry(index, "nifty put", kCall1, kJan25).has_value());
  EXPECT_FALSE(rank_search_entry(index, "", kCall1, kJan25).has_value());
}

// The NFO future matches the NSE prefix and the two BSE and BFO rows do not. The equity leads
// although it stands after the future in the master, so the order comes from the rank and not from
// the row number.
TEST(InstrumentSearchAlone, NseReliancePrefersTheEquityAndMatchesNfo) {
  std::vector<InstrumentRecord> master = {
      fixture_row("BSE:RELIANCE", "BSE:RELIANCE", "RELIANCE", "BSE", "EQ"),
      fixture_row("NSE:RELIANCE24JANFUT", "NSE:RELIANCE24JANFUT", "RELIANCE", "NFO", "FUT",
                  "2024-01-25", std::nullopt, 250),
      fixture_row("NSE:RELIANCE-EQ", "NSE:RELIANCE-EQ", "RELIANCE", "NSE", "EQ"),
      fixture_row("BSE:RELIANCE24JANFUT", "BSE:RELIANCE24JANFUT", "RELIANCE", "BFO", "FUT",
                  "2024-01-25", std::nullopt, 250),
  };
  for (auto& r : master) normalize_instrument_record(r);
  const auto index = build_symbol_search_index(master);
  EXPECT_EQ(search_instruments(index, "NSE:RELIANCE", "ALL", "ALL", kJan25, 10),
            (std::vector<std::size_t>{2, 1}));
  // With room for one row, the NSE equity is kept over the BSE equity, which comes earlier in the
  // master.
  EXPECT_EQ(search_instruments(index, "reliance", "ALL", "ALL", kJan25, 1),
            (std::vector<std::size_t>{2}));
  EXPECT_TRUE(search_instruments(SymbolSearchIndex{}, "x", "ALL", "ALL", kJan25, 10).empty());
}

// The exchange filter compares whole codes, so NSE leaves out NSE_INDEX, unlike the typed prefix
// "NSE:". An unknown segment such as SOMETHING filters nothing.
TEST_F(InstrumentSearch, FilterMatches) {
  struct Case {
    std::size_t row;
    const char* exchange;
    const char* segment;
    bool passes;
  };
  const Case cases[] = {
      {kNiftyIndex, "", "", true},          {kNiftyIndex, "ALL", "INDEX", true},
      {kNiftyIndex, "NSE", "ALL", false},   {kNiftyIndex, "NSE_INDEX", "EQUITY", false},
      {kRelianceNse, "NSE", "EQUITY", true}, {kRelianceNse, "nse", "ALL", false},  // filters come prepared
      {kNiftyJanFut, "NFO", "FUTURES", true}, {kNiftyJanFut, "ALL", "OPTIONS", false},
      {kCall1, "NFO", "OPTIONS", true},      {kCall1, "ALL", "SOMETHING", true},
      {kNiftyDecFut, "ALL", "ALL", false},   // expired
      {kCrudeFut, "MCX", "FUTURES", false},  // expired
  };
  for (const auto& c : cases)
    EXPECT_EQ(search_filter_matches(kJan25, c.exchange, c.segment, index[c.row]), c.passes)
        << c.row << " " << c.exchange << " " << c.segment;
  // A contract still passes on its expiry date itself; it drops out the day after.
  EXPECT_TRUE(search_filter_matches({2023, 12, 28}, "ALL", "ALL", index[kNiftyDecFut]));
}

TEST(InstrumentSearchLabels, ExchangeAndKindLabels) {
  // Exchange codes and segment codes lead to the same label, whatever their case or outer blanks.
  // Index codes such as IDX_I come back as they are, without a second part.
  const std::pair<const char*, const char*> labels[] = {
      {" nse_eq ", "NSE \u2022 NSE_EQ"}, {"NSE_INDEX", "NSE_INDEX"}, {"nfo", "NFO \u2022 NSE_FO"},
      {"NCD_FO", "CDS \u2022 NCD_FO"},   {"bcd", "BCD \u2022 BCD_FO"}, {"mcx_fo", "MCX \u2022 MCX_FO"},
      {"BSE_FO", "BFO \u2022 BSE_FO"},   {"bse", "BSE \u2022 BSE_EQ"}, {" idx_i", "IDX_I"},
  };
  for (const auto& [in, out] : labels) EXPECT_EQ(exchange_display_label(in), out) << in;

  struct Case {
    const char* type;
    const char* broker_symbol;
    const char* ticker;
    const char* label;
  };
  // For an option the side is sought in the broker symbol, then in the ticker: NIFTY24JAN24500 has
  // none, so the ticker's ending gives PE. If neither has one the label is OPT, even when the type
  // itself is "pe". An empty type counts as EQ.
  const Case kinds[] = {
      {"OPTIDX", "NIFTY24JAN24500", "NIFTY25JAN2424500PE", "PE"},
      {"OPTIDX", "NIFTY24JAN24500", "X", "OPT"},
      {"opt", "NIFTY 24500 CE X", "", "CE"},
      {"FUTSTK", "", "", "FUT"},
      {" index ", "", "", "INDEX"},
      {"", "RELIANCE", "", "EQ"},
      {"EQUITY", "", "", "EQ"},
      {"pe", "ABC", "ABC", "OPT"},
  };
  for (const auto& k : kinds) {
    InstrumentRecord r;
    r.instrument_type = k.type;
    r.broker_symbol = k.broker_symbol;
    r.amibroker_symbol = k.ticker;
    EXPECT_EQ(instrument_kind_label(r), k.label) << k.type << " " << k.broker_symbol;
  }
  EXPECT_EQ(normalize_query_token("PUT"), "PE");
  EXPECT_EQ(normalize_query_token("CALL"), "CE");
  EXPECT_EQ(normalize_query_token("NIFTY50"), "NIFTY");
  // Only whole words are replaced, so PUTS stays as typed.
  EXPECT_EQ(normalize_query_token("PUTS"), "PUTS");
}

}  // namespace
}  // namespace tarvine
