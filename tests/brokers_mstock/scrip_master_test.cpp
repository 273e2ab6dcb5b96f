#include "core/brokers/mstock/scrip_master.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarvine {
namespace {

std::string fixture(const std::string& name) {
  const char* dir = std::getenv("TARVINE_TEST_DATA");
  std::ifstream file(std::string(dir ? dir : "tests/data") + "/mstock/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Result<std::vector<InstrumentRecord>> parse_text(std::string text, std::size_t max_rows = 0) {
  return parse_mstock_scrip_master_body(text, max_rows);
}

InstrumentRecord record(std::string exchange, std::string token, std::string text,
                        std::string type, std::optional<std::string> expiry,
                        std::optional<double> strike, std::uint32_t lot, double tick) {
  InstrumentRecord r;
  r.broker_type = BrokerType::mstock;
  r.broker_token = exchange + ":" + token;
  r.broker_symbol = text;
  r.amibroker_symbol = text;
  while (r.amibroker_symbol.size() >= 3 &&
         r.amibroker_symbol.compare(r.amibroker_symbol.size() - 3, 3, "-EQ") == 0) {
    r.amibroker_symbol.resize(r.amibroker_symbol.size() - 3);
  }
  r.name = text;
  r.exchange = exchange;
  r.instrument_type = type;
  r.expiry = expiry;
  r.strike = strike;
  r.lot_size = lot;
  r.tick_size = tick;
  return r;
}

TEST(MstockScripMaster, ReadsEveryFieldRule) {
  const auto rows = parse_text(fixture("scrip_master.json"));
  ASSERT_TRUE(rows) << rows.error();
  const std::vector<InstrumentRecord> expected = {
      // "name" wins over "symbol"; an empty type text stays empty; strike -1 gives none.
      record("NSE", "2885", "RELIANCE", "", std::nullopt, std::nullopt, 1, 0.05),
      // Without "name": "symbol", and the host ticker loses "-EQ".
      record("NSE", "2885", "RELIANCE-EQ", "EQ", std::nullopt, std::nullopt, 1, 0.05),
      // Numeric lot and tick give the defaults; a paise strike is divided by 100.
      record("NFO", "43210", "NIFTY", "OPTIDX", "26DEC2024", 24500.0, 1, 0.05),
      record("NFO", "43211", "NIFTY", "FUTIDX", std::nullopt, 100000.0, 50, 0.1),
      // Inner blank in the lot, leading blank in the tick, strike 0.
      record("NSE", "7", "7", "EQ", std::nullopt, std::nullopt, 1, 0.05),
      // "name" present but null: the token (untrimmed); lot "0" is 0; a
      // numeric exchange/type/expiry is no text; a text strike is trimmed.
      record("NSE", " 8 ", " 8 ", "EQ", std::nullopt, 150.5, 0, 0.05),
      // Every trailing "-EQ" goes; a lot beyond 32 bits is 1; a bool strike none.
      record("NSE", "9", "ABC-EQ-EQ", "EQ", std::nullopt, std::nullopt, 1, 0.05),
  };
  ASSERT_EQ(rows->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows->at(i), expected[i]) << "row " << i;
  EXPECT_EQ(rows->at(6).amibroker_symbol, "ABC");
}

TEST(MstockScripMaster, RowLimitStopsAtTheLimit) {
  std::string text = "[";
  for (int i = 0; i < 25; ++i) {
    text += (i ? "," : "") + std::string(i % 3 == 0 ? R"({"name":"skip"})" : "") +
            (i % 3 == 0 ? "," : "") + R"({"token":")" + std::to_string(i) + R"("})";
  }
  text += "]";
  const auto limited = parse_text(text, 10);
  ASSERT_TRUE(limited) << limited.error();
  ASSERT_EQ(limited->size(), 10u);
  EXPECT_EQ(limited->back().broker_token, "NSE:9");
  const auto all = parse_text(text, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 25u);
}

TEST(MstockScripMaster, FailuresByReplyShape) {
  const std::pair<std::string, std::string> cases[] = {
      {fixture("only_tokenless.json"), "mStock Scrip Master returned 0 instruments"},
      {"[]", "mStock Scrip Master returned 0 instruments"},
      {fixture("error_message.json"), "mStock Scrip Master error: Invalid API key"},
      {R"({"error":"Session expired"})", "mStock Scrip Master error: Session expired"},
      {R"({"message":null,"error":"not used"})",
       "mStock Scrip Master error: Unexpected error object from mStock Scrip Master"},
      {R"({"error":{"code":1}})",
       "mStock Scrip Master error: Unexpected error object from mStock Scrip Master"},
      {R"({"status":false})",
       "mStock Scrip Master error: Unexpected error object from mStock Scrip Master"},
      {R"("just text")", "Unexpected mStock Scrip Master response format"},
      {"42", "Unexpected mStock Scrip Master response format"},
      {"null", "Unexpected mStock Scrip Master response format"},
  };
  for (const auto& [text, error] : cases) {
    const auto rows = parse_text(text);
    ASSERT_FALSE(rows) << text;
    EXPECT_EQ(rows.error(), error) << text;
  }
}

TEST(MstockScripMaster, BodyThatIsNotJsonGivesTheReadersText) {
  const auto rows = parse_text("<html>oops</html>");
  ASSERT_FALSE(rows);
  EXPECT_FALSE(rows.error().empty());
  EXPECT_EQ(rows.error().find("mStock"), std::string::npos);
}

}  // namespace
}  // namespace tarvine
