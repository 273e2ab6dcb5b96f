#include "core/brokers/mstock/quote_requests.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarvine {
namespace {

WatchlistSymbol row(std::string token, std::string ticker, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(ticker);
  r.enabled = enabled;
  return r;
}

TEST(MstockQuotePlan, EnabledRowsInOrderAndSortedBody) {
  const auto plan = build_mstock_quote_plan({
      row("NSE:2885", "RELIANCE"),
      row("NSE:1333", "HDFCBANK"),
      row("NFO:43210", "OFF", false),
      row("BSE:500325", "RELIANCE_BSE"),
      row("2885", "RELIANCE2"),  // same token again: listed twice, later ticker wins
      row("MCX_COMM:99", "GOLD"),
  });
  const std::map<std::string, std::vector<std::string>> exchanges = {
      {"BSE", {"500325"}}, {"MCX", {"99"}}, {"NSE", {"2885", "1333", "2885"}}};
  EXPECT_EQ(plan.exchange_tokens, exchanges);
  const std::map<std::string, std::string> symbols = {
      {"2885", "RELIANCE2"}, {"1333", "HDFCBANK"}, {"500325", "RELIANCE_BSE"}, {"99", "GOLD"}};
  EXPECT_EQ(plan.token_symbols, symbols);
  EXPECT_EQ(mstock_quote_body(plan.exchange_tokens),
            R"({"exchangeTokens":{"BSE":["500325"],"MCX":["99"],"NSE":["2885","1333","2885"]},"mode":"LTP"})");
}

TEST(MstockQuotePlan, NoEnabledRowGivesEmptyTokenObject) {
  const auto plan = build_mstock_quote_plan({row("NSE:2885", "RELIANCE", false)});
  EXPECT_TRUE(plan.token_symbols.empty());
  EXPECT_EQ(mstock_quote_body(plan.exchange_tokens), R"({"exchangeTokens":{},"mode":"LTP"})");
}

TEST(MstockQuoteRequest, GetWithBodyAndHeadersInOrder) {
  BrokerCredentials credentials;
  credentials.broker_type = BrokerType::mstock;
  credentials.access_token = "  tok123 \n";
  credentials.api_secret = "\tkey456 ";
  const auto request = mstock_quote_request("https://h/openapi/typeb", credentials, "{}");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://h/openapi/typeb/instruments/quote");
  const HttpHeaders headers = {{"X-Mirae-Version", "1"},
                               {"Authorization", "Bearer tok123"},
                               {"X-PrivateKey", "key456"},
                               {"Content-Type", "application/json"}};
  EXPECT_EQ(request.headers, headers);
  EXPECT_EQ(request.body, "{}");
}

struct ReplyCase {
  const char* name;
  const char* body;
  std::optional<std::vector<MstockQuote>> quotes;
};

TEST(MstockQuoteReply, ReadsTokensAndPrices) {
  using Q = std::vector<MstockQuote>;
  const ReplyCase cases[] = {
      {"text token, text ltp", R"({"data":{"fetched":[{"symbolToken":"2885","ltp":"1412.5"}]}})",
       Q{{"2885", 1412.5}}},
      {"lower-case key, numeric ltp", R"({"data":{"fetched":[{"symboltoken":"2885","ltp":1412.5}]}})",
       Q{{"2885", 1412.5}}},
      {"integer ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":7}]}})", Q{{"1", 7.0}}},
      {"upper key wins when both", R"({"data":{"fetched":[{"symboltoken":"B","symbolToken":"A","ltp":1}]}})",
       Q{{"A", 1.0}}},
      {"upper key not a text: skipped", R"({"data":{"fetched":[{"symbolToken":5,"symboltoken":"B","ltp":1}]}})",
       Q{}},
      {"numeric token", R"({"data":{"fetched":[{"symbolToken":2885,"ltp":10}]}})", Q{}},
      {"empty token", R"({"data":{"fetched":[{"symbolToken":"","ltp":10}]}})", Q{}},
      {"no token", R"({"data":{"fetched":[{"ltp":10}]}})", Q{}},
      {"zero ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":0}]}})", Q{}},
      {"negative ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":-3.5}]}})", Q{}},
      {"null ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":null}]}})", Q{}},
      {"missing ltp", R"({"data":{"fetched":[{"symbolToken":"1"}]}})", Q{}},
      {"bool ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":true}]}})", Q{}},
      {"word ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":"abc"}]}})", Q{}},
      {"leading space ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":" 12.5"}]}})", Q{}},
      {"infinite ltp text", R"({"data":{"fetched":[{"symbolToken":"1","ltp":"inf"}]}})", Q{}},
      {"plus-signed ltp", R"({"data":{"fetched":[{"symbolToken":"1","ltp":"+2.5"}]}})", Q{{"1", 2.5}}},
      {"bad elements skipped alone",
       R"({"data":{"fetched":[3,{"symbolToken":"1","ltp":0},{"symbolToken":"2","ltp":"1234.50","x":[]}]}})",
       Q{{"2", 1234.5}}},
      {"empty array", R"({"data":{"fetched":[]}})", Q{}},
      {"fetched not an array", R"({"data":{"fetched":{}}})", std::nullopt},
      {"no data", R"({"status":"error","message":"Unauthorized"})", std::nullopt},
      {"not JSON", "<html>502</html>", std::nullopt},
      {"empty body", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_mstock_quote_reply(c.body), c.quotes) << c.name;
  }
}

TEST(MstockQuoteTicks, OneInstantForAllAndTokenAsFallbackSymbol) {
  const std::map<std::string, std::string> symbols = {{"2885", "RELIANCE"}};
  // 2024-01-02 09:15:30 India time.
  const std::int64_t received = 1704167130;
  const auto ticks = mstock_quote_ticks({{"2885", 1412.5}, {"777", 3.25}}, symbols, received);
  ASSERT_EQ(ticks.size(), 2u);
  LiveTick first;
  first.broker_key = "2885";
  first.symbol = "RELIANCE";
  first.time = "09:15:30";
  first.date = "2024-01-02";
  first.source = "mstock_rest";
  first.last_price = first.open = first.high = first.low = first.close = 1412.5;
  first.time_secs = received;
  EXPECT_EQ(ticks[0], first);
  EXPECT_EQ(ticks[1].broker_key, "777");
  EXPECT_EQ(ticks[1].symbol, "777");
  EXPECT_EQ(ticks[1].close, 3.25);
  EXPECT_EQ(ticks[1].time, ticks[0].time);
  EXPECT_EQ(ticks[1].time_secs, received);
  EXPECT_EQ(ticks[1].volume + ticks[1].last_qty + ticks[1].open_interest, 0u);
  EXPECT_EQ(ticks[1].bid + ticks[1].ask, 0.0);
}

TEST(MstockDecimal, AcceptsOnlyWholeFiniteNumbers) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"0.1", 0.1}, {"+50", 50.0}, {"-2", -2.0}, {"1e3", 1000.0}, {".5", 0.5},
      {" 0.1", std::nullopt}, {"0.1 ", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"+-1", std::nullopt}, {"++1", std::nullopt}, {"1,5", std::nullopt}, {"nan", std::nullopt},
      {"infinity", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_mstock_decimal(text), expected) << text;
}

}  // namespace
}  // namespace tarvine
