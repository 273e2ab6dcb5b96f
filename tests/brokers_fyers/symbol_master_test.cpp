/*
 * Feeds small JSON bodies to the FYERS symbol-master parser and checks the instrument rows it
 * appends to the caller's vector. Most checks go through parse(), which expects success and
 * returns the rows, and one(), which wraps a single key and record into a body for it. The failing
 * bodies call the parser directly, since there the returned status and the untouched vector are
 * what matter. No network or file is involved.
 */
#include "core/brokers/fyers/symbol_master.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvine {
namespace {

// The rows argument lets a test start with rows already in the list, as happens when a second file
// is added to the first. Success is checked with EXPECT because a fatal assertion can't be used in
// a function that returns a value.
std::vector<InstrumentRecord> parse(std::string json, std::size_t max_rows = 0,
                                    std::vector<InstrumentRecord> rows = {}) {
  auto status = parse_fyers_symbol_master_body("NSE", json, max_rows, rows);
  EXPECT_TRUE(status) << status.error();
  return rows;
}

// The key is pasted between quotes without escaping, so it must not hold a quote or backslash. If
// no row comes back, a default record is returned so that the caller's field checks fail instead
// of reading past the end.
InstrumentRecord one(const std::string& key, const std::string& record) {
  auto rows = parse("{\"" + key + "\":" + record + "}");
  EXPECT_EQ(rows.size(), 1u);
  return rows.empty() ? InstrumentRecord{} : rows[0];
}

// With an empty record everything comes from the key or from defaults: the name falls back to the
// key, the lot size to 1 and the tick size to 0.05.
TEST(FyersSymbolMaster, KeysGiveTokenSymbolAndHostTicker) {
  const auto index = one("NSE:NIFTY50-INDEX", "{}");
  EXPECT_EQ(index.broker_type, BrokerType::fyers);
  EXPECT_EQ(index.broker_token, "NSE:NIFTY50-INDEX");
  EXPECT_EQ(index.broker_symbol, "NSE:NIFTY50-INDEX");
  EXPECT_EQ(index.amibroker_symbol, "NIFTY50-INDEX");
  EXPECT_EQ(index.instrument_type, "INDEX");
  EXPECT_EQ(index.name, "NSE:NIFTY50-INDEX");
  EXPECT_EQ(index.exchange, "NSE");
  EXPECT_EQ(index.lot_size, 1u);
  EXPECT_DOUBLE_EQ(index.tick_size, 0.05);
  EXPECT_FALSE(index.expiry);
  EXPECT_FALSE(index.strike);

  // The host ticker drops an NSE: or BSE: prefix and every trailing -EQ, so X-EQ-EQ becomes X. An
  // MCX: prefix stays.
  EXPECT_EQ(one("NSE:SBIN-EQ", "{}").amibroker_symbol, "SBIN");
  EXPECT_EQ(one("BSE:X-EQ-EQ", "{}").amibroker_symbol, "X");
  EXPECT_EQ(one("MCX:GOLD24DECFUT", "{}").amibroker_symbol, "MCX:GOLD24DECFUT");
}

TEST(FyersSymbolMaster, FieldRules) {
  struct Case {
    const char* key;
    const char* record;
    std::function<void(const InstrumentRecord&)> check;
  };
  // Names are looked up in two pairs, symbolDesc then exSymName, and exSymbol then underSym, with
  // the key as last resort. An unknown optType falls back to the key's ending, which is
  // case-sensitive: -index gives EQ. The expiry 9223372036854775808 is one past the signed 64-bit
  // maximum and is dropped. A present minLotSize wins even at 0. The lot size 4294967301 is 2^32 +
  // 5 and keeps its low 32 bits, 5. Numeric text is read for the strike but not for the tick size.
  const Case cases[] = {
      {"NSE:A-EQ", R"({"symbolDesc":"Alpha Ltd","exSymName":"x","exSymbol":"y"})",
       [](const auto& r) { EXPECT_EQ(r.name, "Alpha Ltd"); }},
      {"NSE:A-EQ", R"({"exSymName":"Alpha","exSymbol":"y"})",
       [](const auto& r) { EXPECT_EQ(r.name, "Alpha"); }},
      // A present non-text ends its level: the pair's other key is not tried.
      {"NSE:A-EQ", R"({"symbolDesc":5,"exSymName":"Alpha","underSym":"U"})",
       [](const auto& r) { EXPECT_EQ(r.name, "U"); }},
      {"NSE:A-EQ", R"({"symbolDesc":null,"exSymbol":1,"underSym":"U"})",
       [](const auto& r) { EXPECT_EQ(r.name, "NSE:A-EQ"); }},
      {"NSE:N24DEC24000CE", R"({"optType":"ce"})",
       [](const auto& r) { EXPECT_EQ(r.instrument_type, "OPT"); }},
      {"NSE:N24DECFUT", R"({"optType":"XX"})",
       [](const auto& r) { EXPECT_EQ(r.instrument_type, "FUT"); }},
      {"NSE:N24DEC-INDEX", R"({"optType":7})",
       [](const auto& r) { EXPECT_EQ(r.instrument_type, "INDEX"); }},
      {"NSE:nifty-index", "{}", [](const auto& r) { EXPECT_EQ(r.instrument_type, "EQ"); }},
      {"K", R"({"expiryDate":" 1735205400 "})",
       [](const auto& r) { EXPECT_EQ(r.expiry, "1735205400"); }},
      {"K", R"({"expiryDate":1735205400})",
       [](const auto& r) { EXPECT_EQ(r.expiry, "1735205400"); }},
      {"K", R"({"expiryDate":1735205400.5})", [](const auto& r) { EXPECT_FALSE(r.expiry); }},
      {"K", R"({"expiryDate":0})", [](const auto& r) { EXPECT_FALSE(r.expiry); }},
      {"K", R"({"expiryDate":-3})", [](const auto& r) { EXPECT_FALSE(r.expiry); }},
      {"K", R"({"expiryDate":9223372036854775808})", [](const auto& r) { EXPECT_FALSE(r.expiry); }},
      {"K", R"({"expiryDate":"  "})", [](const auto& r) { EXPECT_FALSE(r.expiry); }},
      {"K", R"({"strikePrice":24500})", [](const auto& r) { EXPECT_EQ(r.strike, 24500.0); }},
      {"K", R"({"strikePrice":" 24500.5 "})", [](const auto& r) { EXPECT_EQ(r.strike, 24500.5); }},
      {"K", R"({"strikePrice":0})", [](const auto& r) { EXPECT_FALSE(r.strike); }},
      {"K", R"({"strikePrice":-5})", [](const auto& r) { EXPECT_FALSE(r.strike); }},
      {"K", R"({"strikePrice":"abc"})", [](const auto& r) { EXPECT_FALSE(r.strike); }},
      {"K", R"({"strikePrice":"inf"})", [](const auto& r) { EXPECT_FALSE(r.strike); }},
      {"K", R"({"minLotSize":0,"lotSize":75})", [](const auto& r) { EXPECT_EQ(r.lot_size, 0u); }},
      {"K", R"({"lotSize":75})", [](const auto& r) { EXPECT_EQ(r.lot_size, 75u); }},
      {"K", R"({"lotSize":50.0})", [](const auto& r) { EXPECT_EQ(r.lot_size, 1u); }},
      {"K", R"({"lotSize":-2})", [](const auto& r) { EXPECT_EQ(r.lot_size, 1u); }},
      {"K", R"({"lotSize":4294967301})", [](const auto& r) { EXPECT_EQ(r.lot_size, 5u); }},
      {"K", R"({"tickSize":1})", [](const auto& r) { EXPECT_DOUBLE_EQ(r.tick_size, 1.0); }},
      {"K", R"({"tickSize":"0.1"})", [](const auto& r) { EXPECT_DOUBLE_EQ(r.tick_size, 0.05); }},
  };
  for (const auto& c : cases) {
    // The checks sit in lambdas and in one(), so without this trace a failure would not say which
    // case it belongs to.
    SCOPED_TRACE(std::string(c.key) + " " + c.record);
    c.check(one(c.key, c.record));
  }
}

TEST(FyersSymbolMaster, FileOrderLimitAndNonRecords) {
  // B stands before A on purpose: rows sorted by key instead of kept in file order would fail
  // here.
  const std::string file = R"({"NSE:B-EQ":{},"NSE:A-EQ":{},"bad":5,"NSE:C-EQ":{}})";
  auto rows = parse(file);
  ASSERT_EQ(rows.size(), 3u);  // an entry that is not an object is no record
  EXPECT_EQ(rows[0].broker_token, "NSE:B-EQ");
  EXPECT_EQ(rows[1].broker_token, "NSE:A-EQ");
  EXPECT_EQ(rows[2].broker_token, "NSE:C-EQ");

  // Limit 10 with 8 rows already listed: two more, then stop.
  const std::string big =
      R"({"a":{},"b":{},"c":{},"d":{},"e":{}})";
  // The limit counts the rows already in the vector, not just the new ones. Index 8 is therefore
  // "a" and index 9 is "b".
  auto limited = parse(big, 10, std::vector<InstrumentRecord>(8));
  EXPECT_EQ(limited.size(), 10u);
  EXPECT_EQ(limited[9].broker_token, "b");
  EXPECT_EQ(parse(big, 2).size(), 2u);
  EXPECT_EQ(parse(big, 0).size(), 5u);
}

// A wrong top-level type, a cut-off object and an empty body all fail, and none of them leaves a
// row behind.
TEST(FyersSymbolMaster, BodiesThatAreNotAnObjectFail) {
  for (std::string body : {std::string("[1,2]"), std::string("{\"a\":"), std::string("")}) {
    std::vector<InstrumentRecord> rows;
    auto status = parse_fyers_symbol_master_body("NFO", body, 0, rows);
    EXPECT_FALSE(status) << body;
    EXPECT_TRUE(rows.empty());
  }
  std::string array = "[]";
  std::vector<InstrumentRecord> rows;
  // The text doesn't include the NFO label that was passed in; in the download tests, the label
  // appears in the prefix before the parser's text.
  EXPECT_EQ(parse_fyers_symbol_master_body("NFO", array, 0, rows).error(),
            "expected a JSON object, found an array");
}

}  // namespace
}  // namespace tarvine
