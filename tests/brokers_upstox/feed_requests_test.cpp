/*
 * Checks what must be settled before a live Upstox feed can open: which instrument keys the
 * watchlist asks for, the subscription message that names them, and the feed address taken from an
 * authorize reply. Each test passes literal input to a plain function and compares the result, so
 * no server or stream takes part.
 */
#include "core/brokers/upstox/feed_requests.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

WatchlistSymbol row(std::string token, std::string host, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(host);
  r.enabled = enabled;
  return r;
}

TEST(UpstoxFeedRequests, TargetsFromEnabledRows) {
  const std::vector<WatchlistSymbol> rows{
      row("NSE_EQ:INE002A01018", "RELIANCE"),
      row("NSE_EQ|INE467B01029", "TCS", false),
      row("NIFTY", "NIFTY-I"),
      row("NSE_EQ|INE002A01018", "RELIANCE-2"),  // same key: subscribed once, later host wins
  };
  // Two keys come from four rows: the colon spelling becomes a pipe, the disabled TCS row is
  // dropped, and NIFTY turns into its index key.
  const auto targets = upstox_feed_targets(rows);
  EXPECT_EQ(targets.subscribe_keys,
            (std::vector<std::string>{"NSE_EQ|INE002A01018", "NSE_INDEX|Nifty 50"}));
  EXPECT_EQ(targets.hosts.at("NSE_EQ|INE002A01018"), "RELIANCE-2");
  // The host is found under either separator, so a feed message that spells its key with a colon
  // still reaches the right symbol.
  EXPECT_EQ(targets.hosts.at("NSE_EQ:INE002A01018"), "RELIANCE-2");
  EXPECT_EQ(targets.hosts.at("NSE_INDEX:Nifty 50"), "NIFTY-I");
  EXPECT_FALSE(targets.hosts.contains("NSE_EQ|INE467B01029"));

  // With no enabled row the targets fall back to the Nifty 50 index instead of an empty
  // subscription.
  const auto fallback = upstox_feed_targets(std::vector<WatchlistSymbol>{row("X", "X", false)});
  EXPECT_EQ(fallback.subscribe_keys, (std::vector<std::string>{"NSE_INDEX|Nifty 50"}));
  EXPECT_EQ(fallback.hosts, (UpstoxKeyHosts{{"NSE_INDEX|Nifty 50", "NIFTY-I"}}));
}

TEST(UpstoxFeedRequests, SubscriptionMessageIsCompactWithSortedMembers) {
  const std::vector<std::string> keys{"NSE_EQ|INE002A01018", "NSE_INDEX|Nifty 50"};
  // The comparison is on the exact text, so added spaces or another member order would fail here.
  EXPECT_EQ(upstox_subscription_message(keys),
            R"({"data":{"instrumentKeys":["NSE_EQ|INE002A01018","NSE_INDEX|Nifty 50"],"mode":"full"},"guid":"tarvine-amibroker-v3","method":"sub"})");
  // A stray byte in a watchlist key cannot throw.
  EXPECT_NE(upstox_subscription_message(std::vector<std::string>{"A\xFF"}).find("A\xEF\xBF\xBD"),
            std::string::npos);
}

TEST(UpstoxFeedRequests, AuthorizeReplies) {
  EXPECT_EQ(upstox_authorize_url("https://api.upstox.com/v3"),
            "https://api.upstox.com/v3/feed/market-data-feed/authorize");
  // The camel-case member is preferred, but a value that is not a string (the 5) falls through to
  // the snake-case one. An error status does not matter as long as an address is present.
  struct Case {
    std::string body;
    std::optional<std::string> url;
  } cases[] = {
      {R"({"status":"success","data":{"authorizedRedirectUri":"wss://feed.example/x?code=1"}})",
       "wss://feed.example/x?code=1"},
      {R"({"data":{"authorized_redirect_uri":"wss://feed.example/y"}})", "wss://feed.example/y"},
      {R"({"data":{"authorizedRedirectUri":5,"authorized_redirect_uri":"wss://feed.example/z"}})",
       "wss://feed.example/z"},
      {R"({"status":"error","errors":[{"message":"Invalid token"}],"data":{"authorizedRedirectUri":"wss://h/a"}})",
       "wss://h/a"},
      {R"({"status":"error","errors":[{"message":"Invalid token"}]})", std::nullopt},
      {R"({"data":null})", std::nullopt},
      {"<html>", std::nullopt},
      // Only a TLS feed address (plain ws on the loopback host for tests) is followed.
      {R"({"data":{"authorizedRedirectUri":"ws://feed.example/x"}})", std::nullopt},
      {R"({"data":{"authorizedRedirectUri":"https://feed.example/x"}})", std::nullopt},
      {R"({"data":{"authorizedRedirectUri":"ws://127.0.0.1:9/x"}})", "ws://127.0.0.1:9/x"},
      {R"({"data":{"authorizedRedirectUri":""}})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(upstox_authorized_feed_url(c.body), c.url) << c.body;
}

}  // namespace
}  // namespace tarvine
