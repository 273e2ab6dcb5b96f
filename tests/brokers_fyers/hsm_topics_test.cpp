/*
 * Checks how watchlist rows become HSM topics: rows to exchange tickers, tickers to index topics
 * or to a symbol-token request, and the reply's codes to share and derivative topics. The
 * resulting map from topic to ticker is then filled with a default if empty and cut into batches
 * for subscribing. The functions are called directly with literal input, so no network or stream
 * is involved.
 */
#include "core/brokers/fyers/hsm_topics.h"

#include <gtest/gtest.h>

#include "core/brokers/fyers/hsm_messages.h"

namespace tarvine {
namespace {

WatchlistSymbol row(std::string token, std::string symbol, std::string host, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.broker_symbol = std::move(symbol);
  r.amibroker_symbol = std::move(host);
  r.enabled = enabled;
  return r;
}

TEST(FyersStreamTargets, EnabledRowsDistinctTickersLaterHostWins) {
  // The first and third rows name the same ticker, once as a broker token and once as a lower-case
  // symbol. The ticker keeps its first place in the list, while the later row's host name, SBIN2,
  // replaces SBIN. The disabled row leaves no trace.
  const std::vector<WatchlistSymbol> rows = {
      row("NSE:SBIN-EQ", "", "SBIN"), row("", "tcs", "TCS", false), row("", "sbin", "SBIN2"),
      row("IDX_I:13", "", "NIFTY-I")};
  const auto t = fyers_stream_targets(rows);
  EXPECT_EQ(t.tickers, (std::vector<std::string>{"NSE:SBIN-EQ", "NSE:NIFTY50-INDEX"}));
  EXPECT_EQ(t.ticker_hosts, (TickerHosts{{"NSE:SBIN-EQ", "SBIN2"}, {"NSE:NIFTY50-INDEX", "NIFTY-I"}}));

  // With no enabled row the result is the Nifty 50 index under the host name NIFTY-I, not an empty
  // list.
  const auto none = fyers_stream_targets(std::vector<WatchlistSymbol>{row("NSE:SBIN-EQ", "", "SBIN", false)});
  EXPECT_EQ(none.tickers, (std::vector<std::string>{"NSE:NIFTY50-INDEX"}));
  EXPECT_EQ(none.ticker_hosts, (TickerHosts{{"NSE:NIFTY50-INDEX", "NIFTY-I"}}));
}

TEST(FyersTopics, IndexTopicsIgnoreCaseAndMapToTheTablesTicker) {
  // The lower-case ticker matches and comes back in the table's upper-case spelling. The share is
  // not an index and gets no topic here.
  const std::vector<std::string> tickers = {"nse:niftybank-index", "BSE:SENSEX-INDEX", "NSE:SBIN-EQ"};
  EXPECT_EQ(fyers_index_topic_tickers(tickers),
            (TopicTickers{{"if|nse_cm|Nifty Bank", "NSE:NIFTYBANK-INDEX"}, {"if|bse_cm|SENSEX", "BSE:SENSEX-INDEX"}}));
}

TEST(FyersTopics, SymbolTokenReplies) {
  struct Case {
    const char* body;
    TopicTickers expected;
  };
  // The first four characters of a code choose the segment and everything after the tenth is the
  // token: 1011 241226 35001 gives sf|nse_fo|35001. A code of exactly ten characters has no token
  // left, and unknown segments and non-string codes are skipped. Tickers ending in -INDEX are
  // skipped as well; plain INDEX lacks the hyphen and stays.
  const Case cases[] = {
      {R"({"s":"ok","validSymbol":{"NSE:SBIN-EQ":"10100000003045","NSE:NIFTY24DECFUT":"101124122635001",
          "NSE:NIFTY50-INDEX":"101000000026000","MCX:GOLD":"11200000001234","SHORT":"1010000000",
          "BAD":"99990000001234","NUM":10100000003045}})",
       {{"sf|nse_cm|3045", "NSE:SBIN-EQ"}, {"sf|nse_fo|35001", "NSE:NIFTY24DECFUT"},
        {"sf|mcx_fo|1234", "MCX:GOLD"}}},
      {R"({"s":"error","validSymbol":{"NSE:SBIN-EQ":"10100000003045"}})", {}},
      {R"({"s":"ok","validSymbol":[]})", {}},
      {R"(not json)", {}},
      {R"({"s":"ok","validSymbol":{"-INDEX":"10100000003045","INDEX":"10100000003046"}})",
       {{"sf|nse_cm|3046", "INDEX"}}},
  };
  for (const auto& c : cases) {
    TopicTickers topics;
    add_symbol_token_topics(c.body, topics);
    EXPECT_EQ(topics, c.expected) << c.body;
  }
}

TEST(FyersTopics, SymbolTokenRequestCarriesTheBareToken) {
  const std::vector<std::string> tickers = {"NSE:SBIN-EQ", "NSE:NIFTY50-INDEX"};
  // The app id up to the colon and the spaces around the token are removed before it goes into the
  // header.
  const auto request = fyers_symbol_token_request("https://h/data", " APP-1: tok ", tickers);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://h/data/symbol-token");
  EXPECT_EQ(request.body, R"({"symbols":["NSE:SBIN-EQ","NSE:NIFTY50-INDEX"]})");
  EXPECT_EQ(request.headers,
            (HttpHeaders{{"Authorization", "tok"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(fyers_symbol_token_auth("tok"), "tok");
}

TEST(FyersTopics, DefaultTopicAndBatchesOfAHundred) {
  TopicTickers topics;
  ensure_default_topic(topics);
  EXPECT_EQ(topics, (TopicTickers{{"if|nse_cm|Nifty 50", "NSE:NIFTY50-INDEX"}}));

  TopicTickers many;
  for (int i = 0; i < 250; ++i) many.emplace("sf|nse_cm|" + std::to_string(1000 + i), "T");
  // The default is added to an empty map only, so the size stays at 250.
  ensure_default_topic(many);
  EXPECT_EQ(many.size(), 250u);
  const auto batches = fyers_topic_batches(many);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 100u);
  EXPECT_EQ(batches[1].size(), 100u);
  EXPECT_EQ(batches[2].size(), 50u);
  EXPECT_EQ(batches[0][0], "sf|nse_cm|1000");
  // All numbers have four digits, so text order equals number order and the last topic is 1000 +
  // 249.
  EXPECT_EQ(batches[2][49], "sf|nse_cm|1249");
}

TEST(FyersTopics, SegmentCodes) {
  // Four characters decide the segment and what follows is not examined, so the letters do no
  // harm. Three characters are too few, and an unlisted prefix gives no segment.
  EXPECT_EQ(fyers_segment_of_code("1010xxxxxx1"), "nse_cm");
  EXPECT_EQ(fyers_segment_of_code("1020"), "nse_com");
  EXPECT_EQ(fyers_segment_of_code("1212"), "bcs_fo");
  EXPECT_FALSE(fyers_segment_of_code("101"));
  EXPECT_FALSE(fyers_segment_of_code("2010000"));
}

}  // namespace
}  // namespace tarvine
