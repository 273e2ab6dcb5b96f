/*
 * Checks the pure functions that prepare a Dhan feed connection. One builds the URL, one turns
 * watchlist rows into instruments plus a map from feed keys to symbols, one packs the instruments
 * into JSON subscription messages, and one hides secrets in text. The output of dhan_feed_targets
 * is the input of dhan_subscription_messages, so some tests run both in that order.
 */
#include "core/brokers/dhan/feed_requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvine {
namespace {

WatchlistSymbol row(std::string token, std::string symbol, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.enabled = enabled;
  return r;
}

TEST(DhanFeedUrl, TrimsAndEncodesValues) {
  EXPECT_EQ(dhan_feed_url("wss://feed.test", " tok ", " 1100 "),
            "wss://feed.test/?version=2&token=tok&clientId=1100&authType=2");
  // Letters, digits and . - _ ~ stay as they are, while & = # and the inner space become %26, %3D,
  // %23 and %20. Unencoded, the & would end the token and start another parameter.
  EXPECT_EQ(dhan_feed_url("wss://feed.test", "a.b-c_d~e&f=g#h", "id 1"),
            "wss://feed.test/?version=2&token=a.b-c_d~e%26f%3Dg%23h&clientId=id%201&authType=2");
  EXPECT_EQ(dhan_feed_url("wss://feed.test", "", ""),
            "wss://feed.test/?version=2&token=&clientId=&authType=2");
}

TEST(DhanFeedTargets, NoResolvedRowFallsBackToNifty) {
  // Neither list has a usable row: "RELIANCE" has no segment and numeric id, and the second row
  // would resolve but is disabled.
  for (const auto& watchlist : {std::vector<WatchlistSymbol>{},
                                std::vector<WatchlistSymbol>{row("RELIANCE", "RELIANCE"),
                                                             row("NSE_EQ:1", "OFF", false)}}) {
    const auto targets = dhan_feed_targets(watchlist);
    EXPECT_EQ(targets.instruments, (std::vector<DhanInstrument>{{"IDX_I", "13"}}));
    // The fallback has the full key alone; resolved rows in the tests below also get a bare id key
    // such as "13".
    EXPECT_EQ(targets.symbols, (DhanSymbolMap{{"IDX_I:13", "NIFTY-I"}}));
    EXPECT_EQ(dhan_subscription_messages(targets.instruments),
              std::vector<std::string>{
                  R"({"InstrumentCount":1,"InstrumentList":[{"ExchangeSegment":"IDX_I","SecurityId":"13"}],"RequestCode":17})"});
  }
}

// "NSE:2885" is normalized to NSE_EQ:2885, the same instrument as the first row. It is listed
// twice, but a map key holds one symbol, so ticks for 2885 go to RIL and no longer to RELIANCE.
TEST(DhanFeedTargets, DuplicatesStayAndTheLaterRowOwnsTheKeys) {
  const auto targets = dhan_feed_targets(std::vector<WatchlistSymbol>{
      row("NSE_EQ:2885", "RELIANCE"), row("NSE_EQ:11536", "TCS"), row("NSE:2885", "RIL"),
      row("", "NIFTY-I")});
  EXPECT_EQ(targets.instruments, (std::vector<DhanInstrument>{{"NSE_EQ", "2885"},
                                                              {"NSE_EQ", "11536"},
                                                              {"NSE_EQ", "2885"},
                                                              {"IDX_I", "13"}}));
  EXPECT_EQ(targets.symbols, (DhanSymbolMap{{"NSE_EQ:2885", "RIL"}, {"2885", "RIL"},
                                            {"NSE_EQ:11536", "TCS"}, {"11536", "TCS"},
                                            {"IDX_I:13", "NIFTY-I"}, {"13", "NIFTY-I"}}));
}

// With an empty token NIFTY-I stands for IDX_I 13, as in the test above. Here its own token takes
// precedence, so the symbol follows contract 35001 and the index keys are free for the NIFTY row.
TEST(DhanFeedTargets, ContinuousRowStreamsItsMappedContract) {
  const auto targets = dhan_feed_targets(std::vector<WatchlistSymbol>{
      row("NSE_FNO:35001", "NIFTY-I"), row("IDX_I:13", "NIFTY")});
  EXPECT_EQ(targets.instruments,
            (std::vector<DhanInstrument>{{"NSE_FNO", "35001"}, {"IDX_I", "13"}}));
  EXPECT_EQ(targets.symbols, (DhanSymbolMap{{"NSE_FNO:35001", "NIFTY-I"}, {"35001", "NIFTY-I"},
                                            {"IDX_I:13", "NIFTY"}, {"13", "NIFTY"}}));
}

TEST(DhanSubscription, IndexBatchFirstThenHundredsOfOthers) {
  std::vector<WatchlistSymbol> watchlist;
  // 150 equities with ids 1000 to 1149, and three index rows scattered between them, one of them
  // at the very end.
  for (int i = 0; i < 150; ++i) {
    watchlist.push_back(row("NSE_EQ:" + std::to_string(1000 + i), "S" + std::to_string(i)));
    if (i == 10) watchlist.push_back(row("", "NIFTY-I"));
    if (i == 70) watchlist.push_back(row("BANKNIFTY", ""));
    if (i == 149) watchlist.push_back(row("IDX_I:51", "SENSEX"));
  }
  const auto messages = dhan_subscription_messages(dhan_feed_targets(watchlist).instruments);
  // The three index rows share one message with code 17; the 150 others are cut into 100 and 50
  // with code 21.
  ASSERT_EQ(messages.size(), 3u);
  const auto first = nlohmann::json::parse(messages[0]);
  EXPECT_EQ(first["RequestCode"], 17);
  EXPECT_EQ(first["InstrumentCount"], 3);
  // The indices keep their watchlist order, so BANKNIFTY, resolved by name to 25, comes second.
  EXPECT_EQ(first["InstrumentList"][1]["SecurityId"], "25");
  const auto second = nlohmann::json::parse(messages[1]);
  EXPECT_EQ(second["RequestCode"], 21);
  EXPECT_EQ(second["InstrumentCount"], 100);
  EXPECT_EQ(second["InstrumentList"].size(), 100u);
  EXPECT_EQ(second["InstrumentList"][0]["SecurityId"], "1000");
  const auto third = nlohmann::json::parse(messages[2]);
  EXPECT_EQ(third["RequestCode"], 21);
  EXPECT_EQ(third["InstrumentCount"], 50);
  // The third message starts at id 1100, so its last entry, at position 49, is 1149.
  EXPECT_EQ(third["InstrumentList"][49]["SecurityId"], "1149");
  EXPECT_TRUE(dhan_subscription_messages({}).empty());
}

TEST(DhanRedact, HidesSecretsPlainAndEncoded) {
  // The secret is trimmed before the search, then matched both as a&b and as a%26b. The parameter
  // after it, &x, stays readable.
  EXPECT_EQ(dhan_redact("connect wss://h/?token=a%26b&x and a&b", {" a&b ", ""}),
            "connect wss://h/?token=***&x and ***");
  // An empty secret has to be skipped, since empty text matches at every position.
  EXPECT_EQ(dhan_redact("nothing here", {""}), "nothing here");
}

}  // namespace
}  // namespace tarvine
