/*
 * Checks the rules that master downloads follow without doing any I/O: when a list may be cached
 * or reused, how long a broker may take, which Kotak Neo files to probe, which headers to send and
 * how an mStock error is worded. Each function depends on its arguments alone, so tables of inputs
 * and expected results are enough.
 */
#include "core/brokers/mod/master_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvine {
namespace {

TEST(MasterRules, OnlyCompleteUnlimitedListsAreCachedAndUpstoxNeedsMoreThanTwentyRows) {
  struct Case {
    BrokerType broker;
    std::size_t rows, max_rows;
    // "complete" is an input; "cache" and "usable" are the expected answers. Usability looks at
    // broker and row count alone, so a limited list of 3 DhanHQ rows is usable but not cached.
    bool complete, cache, usable;
  } cases[] = {
      {BrokerType::dhan, 1, 0, true, true, true},
      {BrokerType::dhan, 3, 3, true, false, true},     // row limit
      {BrokerType::fyers, 50, 0, false, false, true},  // one file missing
      {BrokerType::dhan, 0, 0, true, false, false},
      {BrokerType::upstox, 20, 0, true, false, false},
      {BrokerType::upstox, 21, 0, true, true, true},
      {BrokerType::zerodha, 20, 0, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(broker_type_name(c.broker)) + " " + std::to_string(c.rows));
    EXPECT_EQ(should_cache_master(c.broker, c.rows, c.max_rows, c.complete), c.cache);
    EXPECT_EQ(is_usable_master_cache(c.broker, c.rows), c.usable);
  }
}

TEST(MasterRules, TimeOutsPerBroker) {
  // The values are indexed by broker_index, so their order must follow it; a new broker needs an
  // entry here.
  const int expected[] = {90, 60, 120, 60, 45, 45, 60};
  for (BrokerType b : kAllBrokerTypes) EXPECT_EQ(master_timeout_secs(b), expected[broker_index(b)]);
}

TEST(MasterRules, KotakProbesEightDatesNewestFirstAndAcceptsOnlyAPublishedFile) {
  // 2024 is a leap year, so the dates step from March 1 to February 29.
  const auto dates = kotak_probe_dates({2024, 3, 2});
  ASSERT_EQ(dates.size(), 8u);
  EXPECT_EQ(dates.front(), "2024-03-02");
  EXPECT_EQ(dates[1], "2024-03-01");
  EXPECT_EQ(dates[2], "2024-02-29");
  EXPECT_EQ(dates.back(), "2024-02-24");
  EXPECT_EQ(kotak_probe_url("https://cdn/x", "2024-03-02"), "https://cdn/x/2024-03-02/transformed-v1/nse_cm-v1.csv");

  // "pSymbol," is 8 bytes, and 93 more make 101. A body needs more than 100 bytes, the pSymbol
  // column and a 2xx status, so the same text cut to 100 bytes is refused.
  const std::string with_symbol = "pSymbol," + std::string(93, 'x');  // 101 bytes
  struct Case {
    int status;
    std::string body;
    bool accepted;
  } cases[] = {
      {200, with_symbol, true},
      {200, with_symbol.substr(0, 100), false},
      {404, with_symbol, false},
      {200, std::string(200, 'x'), false},
      {204, with_symbol + "more", true},
  };
  for (const auto& c : cases) EXPECT_EQ(kotak_probe_accepts(c.status, c.body), c.accepted) << c.status << " " << c.body.size();
}

TEST(MasterRules, MstockAndKiteHeadersCarryCredentialsOnlyWhenSet) {
  BrokerCredentials c;
  EXPECT_EQ(mstock_master_headers(c), (HttpHeaders{{"X-Mirae-Version", "1"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(zerodha_master_headers(c), (HttpHeaders{{"X-Kite-Version", "3"}}));
  // The spaces around the values check that they are trimmed before they go into a header.
  c.access_token = " jwt ";
  c.api_secret = " key ";
  EXPECT_EQ(mstock_master_headers(c),
            (HttpHeaders{{"X-Mirae-Version", "1"}, {"Content-Type", "application/json"},
                         {"Authorization", "Bearer jwt"}, {"X-PrivateKey", "key"}}));
  // A Kite token needs both the key and the access token, so one alone adds no Authorization
  // header.
  EXPECT_EQ(zerodha_master_headers(c), (HttpHeaders{{"X-Kite-Version", "3"}}));  // no api key
  c.api_key = " kite ";
  EXPECT_EQ(zerodha_master_headers(c),
            (HttpHeaders{{"X-Kite-Version", "3"}, {"Authorization", "token kite:jwt"}}));
}

TEST(MasterRules, MstockErrorDetail) {
  // "message" wins over "error". If neither gives a string, the body itself is used, cut to 200
  // bytes.
  EXPECT_EQ(mstock_master_error_detail(R"({"message":"bad token","error":"x"})"), "bad token");
  EXPECT_EQ(mstock_master_error_detail(R"({"error":"denied"})"), "denied");
  EXPECT_EQ(mstock_master_error_detail(R"({"message":5})"), R"({"message":5})");
  const std::string html = "<html>" + std::string(300, 'e');
  EXPECT_EQ(mstock_master_error_detail(html), html.substr(0, 200));
}

}  // namespace
}  // namespace tarvine
