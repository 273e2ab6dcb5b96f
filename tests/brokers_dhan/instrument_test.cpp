/*
 * Checks how a row's token and symbol texts are turned into a Dhan segment and security id, and
 * how resolved instruments are then grouped and written for a subscription.
 * resolve_dhan_instrument weighs several readings against each other, so the table pins their
 * order as much as their results. The other tests cover splitting off the index instruments, their
 * JSON form, and the names for numeric segment codes.
 */
#include "core/brokers/dhan/instrument.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// An expected value of nullopt means that the pair must not resolve at all, which is different
// from falling back to a default segment.
struct ResolveCase {
  const char* token;
  const char* symbol;
  std::optional<DhanInstrument> expected;
};

TEST(DhanResolveInstrument, Table) {
  // A symbol in the "-I" form with a usable "prefix:id" token takes the token. Otherwise index
  // names win, then "prefix:id", then bare digits, which are read as NSE_EQ. So "1234" with
  // "sensex-i" gives index 51, since bare digits have no prefix. Known prefixes are mapped to
  // Dhan's names, unknown ones are only upper-cased, and an id must be all digits: "NSE_FNO:5:6"
  // leaves "5:6" and fails.
  const ResolveCase cases[] = {
      {" nse_fo : 1234 ", "", DhanInstrument{"NSE_FNO", "1234"}},
      {"1234", "", DhanInstrument{"NSE_EQ", "1234"}},
      {" 1234 ", "TCS", DhanInstrument{"NSE_EQ", "1234"}},
      {"XYZ:77", "", DhanInstrument{"XYZ", "77"}},
      {"xyz:77", "", DhanInstrument{"XYZ", "77"}},
      {"NSE:12A4", "", std::nullopt},
      {"NSE:", "", std::nullopt},
      {"", "", std::nullopt},
      {"RELIANCE", "RELIANCE", std::nullopt},
      {"NSE_INDEX|Nifty Bank", "", DhanInstrument{"IDX_I", "25"}},
      {"1234", "sensex-i", DhanInstrument{"IDX_I", "51"}},  // index table comes first
      {"ABC", "NIFTY", std::nullopt},                        // NIFTY is a token form only
      {"nifty", "", DhanInstrument{"IDX_I", "13"}},
      {"", "NIFTY-I", DhanInstrument{"IDX_I", "13"}},
      {"IDX_I:13", "", DhanInstrument{"IDX_I", "13"}},
      {"IDX_I:99", "", DhanInstrument{"IDX_I", "99"}},
      {"NSE_INDEX:99", "", DhanInstrument{"IDX_I", "99"}},
      {"bse:500325", "", DhanInstrument{"BSE_EQ", "500325"}},
      {"BFO:1", "", DhanInstrument{"BSE_FNO", "1"}},
      {"MCX_FO:425", "", DhanInstrument{"MCX_COMM", "425"}},
      {"CDS:9", "", DhanInstrument{"NSE_CURRENCY", "9"}},
      {"BCD:9", "", DhanInstrument{"BSE_CURRENCY", "9"}},
      {"NSE_FNO:5:6", "", std::nullopt},  // split at the first colon only
      {"India VIX", "", DhanInstrument{"IDX_I", "21"}},
      {"MIDCPNIFTY", "", DhanInstrument{"IDX_I", "442"}},
      {"", "midcpnifty", std::nullopt},  // no symbol names for MIDCPNIFTY
      {"BSE_INDEX|BANKEX", "", DhanInstrument{"IDX_I", "69"}},
      {"", "Nifty Bank", DhanInstrument{"IDX_I", "25"}},
      {"", "finnifty", DhanInstrument{"IDX_I", "27"}},
      {"\xC5\xBF" "ensex", "", DhanInstrument{"IDX_I", "51"}},  // long s upper-cases to S
      {"\xE2\x80\x83" "42\xE2\x80\x83", "", DhanInstrument{"NSE_EQ", "42"}},  // Unicode blanks
      // A continuous future streams the contract its token names, not the index.
      {"NSE_FNO:35001", "NIFTY-I", DhanInstrument{"NSE_FNO", "35001"}},
      {" nfo : 35012 ", "banknifty-i", DhanInstrument{"NSE_FNO", "35012"}},
      {"BSE_FNO:1140", "SENSEX-I", DhanInstrument{"BSE_FNO", "1140"}},
      {"MCX_COMM:234230", "CRUDEOIL-I", DhanInstrument{"MCX_COMM", "234230"}},
      {"IDX_I:25", "NIFTY-I", DhanInstrument{"IDX_I", "25"}},
      // Without a usable "prefix:id" token the index names still serve it.
      {"NSE_FNO:", "NIFTY-I", DhanInstrument{"IDX_I", "13"}},
      {"NSE:NIFTY50-INDEX", "NIFTY-I", DhanInstrument{"IDX_I", "13"}},
      {"NIFTY-I", "NIFTY-I", DhanInstrument{"IDX_I", "13"}},
      // Only the continuous form lets the token win over an index name.
      {"NSE_FNO:35001", "NIFTY 50", DhanInstrument{"IDX_I", "13"}},
      {"NSE_FNO:35001", "SENSEX", DhanInstrument{"IDX_I", "51"}},
  };
  for (const auto& c : cases) {
    // The cases share one assertion, so the message must name the pair that failed.
    EXPECT_EQ(resolve_dhan_instrument(c.token, c.symbol), c.expected)
        << "token '" << c.token << "' symbol '" << c.symbol << "'";
  }
}

TEST(DhanInstrumentLists, SplitKeepsOrderAndJsonIsCompactInOrder) {
  // The lower-case "idx_i" entry checks that the split compares the segment exactly: names are
  // expected to be upper-cased earlier, by the resolver. Both halves keep the order of the input.
  const std::vector<DhanInstrument> list{
      {"NSE_EQ", "1"}, {"IDX_I", "13"}, {"NSE_FNO", "2"}, {"IDX_I", "25"}, {"idx_i", "3"}};
  const auto split = split_dhan_index_instruments(list);
  EXPECT_EQ(split.index, (std::vector<DhanInstrument>{{"IDX_I", "13"}, {"IDX_I", "25"}}));
  EXPECT_EQ(split.others, (std::vector<DhanInstrument>{
                              {"NSE_EQ", "1"}, {"NSE_FNO", "2"}, {"idx_i", "3"}}));
  EXPECT_EQ(dhan_instrument_list_json(split.index).dump(),
            R"([{"ExchangeSegment":"IDX_I","SecurityId":"13"},)"
            R"({"ExchangeSegment":"IDX_I","SecurityId":"25"}])");
  // A default JSON value would print as "null", so the list has to be made as an array even when
  // it is empty.
  EXPECT_EQ(dhan_instrument_list_json({}).dump(), "[]");
}

TEST(DhanSegmentNames, CodesAndUnknownCodes) {
  // Codes 6 and everything tried from 9 up have no segment of their own and read as NSE_EQ, so a
  // lookup by code has to check its range before using a table.
  const std::pair<unsigned, const char*> cases[] = {
      {0, "IDX_I"},  {1, "NSE_EQ"},       {2, "NSE_FNO"},  {3, "NSE_CURRENCY"}, {4, "BSE_EQ"},
      {5, "MCX_COMM"}, {6, "NSE_EQ"}, {7, "BSE_CURRENCY"}, {8, "BSE_FNO"},     {9, "NSE_EQ"},
      {200, "NSE_EQ"}, {255, "NSE_EQ"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(dhan_segment_name(code), name) << code;
}

}  // namespace
}  // namespace tarvine
