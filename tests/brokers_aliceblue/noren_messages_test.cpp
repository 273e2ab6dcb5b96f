// The NorenWS stream's pure pieces: targets, texts sent, replies read.
#include "core/brokers/aliceblue/noren_messages.h"

#include <gtest/gtest.h>

#include "core/base/hash.h"

namespace tarvine {
namespace {

WatchlistSymbol row(std::string token, std::string symbol, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.enabled = enabled;
  return r;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(NorenTargets, SubscriptionsAndTokenMap) {
  // An empty watchlist still subscribes to NIFTY, so the stream has something to receive. This
  // default is mapped under the colon key only.
  const auto empty = noren_targets({});
  EXPECT_EQ(empty.subscriptions, (Pairs{{"NSE", "26000"}}));
  EXPECT_EQ(empty.token_map, (NorenTokenMap{{"NSE:26000", "NIFTY"}}));

  // Three spellings and rules meet here. "NSE|2885" and "nse:2885" are one instrument: one
  // subscription, with the later symbol RIL winning. A blank token is looked up by symbol, which
  // works for NIFTY 50 and drops UNKNOWN. The disabled row is left out, and each remaining row is
  // mapped under both separators.
  const auto rows = noren_targets({row("NSE|2885", "RELIANCE"), row("", "NIFTY 50"),
                                   row("nse:2885", "RIL"), row("NSE:1333", "HDFC", false),
                                   row("", "UNKNOWN")});
  EXPECT_EQ(rows.subscriptions, (Pairs{{"NSE", "2885"}, {"NSE", "26000"}}));
  EXPECT_EQ(rows.token_map, (NorenTokenMap{{"NSE:2885", "RIL"},
                                           {"NSE|2885", "RIL"},
                                           {"NSE:26000", "NIFTY 50"},
                                           {"NSE|26000", "NIFTY 50"}}));
}

TEST(NorenMessages, TextsSent) {
  // The token is trimmed, hashed, and the hex text of that hash is hashed again. Leaving the
  // blanks in would give a different digest.
  EXPECT_EQ(noren_susertoken(" sess "), sha256_hex(sha256_hex("sess")));
  EXPECT_EQ(noren_susertoken("sess").size(), 64u);
  EXPECT_EQ(noren_auth_message("AB123", " sess "),
            R"({"actid":"AB123_API","source":"API","susertoken":")" + noren_susertoken("sess") +
                R"(","t":"c","uid":"AB123_API"})");

  Pairs many;
  // 120 pairs in batches of 50 make messages of 50, 50 and 20, so the second starts at pair 50 and
  // the third at pair 100.
  for (int i = 0; i < 120; ++i) many.emplace_back("NSE", std::to_string(i));
  const auto batches = noren_subscription_messages(many);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_TRUE(batches[0].starts_with(R"({"k":"NSE|0#NSE|1#)")) << batches[0];
  EXPECT_TRUE(batches[1].starts_with(R"({"k":"NSE|50#)")) << batches[1];
  // The opening {"k":" is six characters long, so the first pair starts at index 6.
  EXPECT_EQ(batches[2].find("NSE|100#"), 6u);
  // Each pair holds one '|' and pairs are joined by '#', so counting the bars counts the pairs.
  const auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), '|'); };
  EXPECT_EQ(count(batches[0]), 50);
  EXPECT_EQ(count(batches[1]), 50);
  EXPECT_EQ(count(batches[2]), 20);
  EXPECT_EQ(noren_subscription_messages({{"NSE", "2885"}, {"NSE", "1333"}}),
            std::vector<std::string>{R"({"k":"NSE|2885#NSE|1333","t":"t"})"});
  EXPECT_TRUE(noren_subscription_messages({}).empty());
  // A user id that is not UTF-8 must not throw out of the stream.
  EXPECT_EQ(noren_auth_message("A\xff", "s").find("{\"actid\":\"A\xEF\xBF\xBD_API\""), 0u);
  // The REST body follows the same rule as the socket text: the stray byte becomes EF BF BD, the
  // UTF-8 form of U+FFFD.
  EXPECT_EQ(noren_create_request("https://api.test", "tok", "A\xff").body,
            "{\"source\":\"API\",\"userId\":\"A\xEF\xBF\xBD\"}");
}

TEST(NorenMessages, AcknowledgementStatus) {
  struct Case {
    const char* text;
    std::optional<std::string> status;
  };
  // No value means the text is no acknowledgement, while "" means one without a readable status.
  // Any casing of "ok" becomes "OK", but " OK" is not trimmed and so does not match. "k" is read
  // when "s" is absent, not when "s" is present with a wrong type.
  const Case cases[] = {
      {R"({"t":"ck","s":"OK"})", "OK"},        {R"({"t":"CK","s":"ok"})", "OK"},
      {R"({"t":"cf","k":"Ok"})", "OK"},        {R"({"t":"ck","s":"NOT_OK"})", "NOT_OK"},
      {R"({"t":"ck","s":" OK"})", " OK"},      {R"({"t":"ck"})", ""},
      {R"({"t":"ck","s":1,"k":"OK"})", ""},    {R"({"t":"tk","s":"OK"})", std::nullopt},
      {"not json", std::nullopt},              {R"(["ck"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(noren_ack_status(c.text), c.status) << c.text;
}

TEST(NorenMessages, SessionRequestsAndReplies) {
  const auto create = noren_create_request("https://api.test", "tok", "AB1");
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.url, "https://api.test/open-api/od/v1/profile/createWsSess");
  EXPECT_EQ(create.body, R"({"source":"API","userId":"AB1"})");
  EXPECT_EQ(create.headers, (HttpHeaders{{"Authorization", "Bearer tok"},
                                         {"Accept", "application/json"},
                                         {"Content-Type", "application/json"}}));
  // The false argument leaves out the Accept header. The stream uses this shorter set when it
  // tries again with the client id from the profile.
  const auto retry = noren_invalidate_request("https://api.test", "tok", "AB2", false);
  EXPECT_EQ(retry.url, "https://api.test/open-api/od/v1/profile/invalidateWsSess");
  EXPECT_EQ(retry.headers, (HttpHeaders{{"Authorization", "Bearer tok"},
                                        {"Content-Type", "application/json"}}));

  struct Case {
    int status;
    const char* body;
    bool created;
    const char* error;
  };
  // A status text is trimmed and compared without regard to case. The mere presence of "wsSess" or
  // "result" is enough, even when null or empty, but a non-text "status" blocks the look at
  // "stat". A 500 fails despite its "Ok". For the error text "emsg" comes before "message", and a
  // non-text "emsg" leads to the general wording.
  const Case cases[] = {
      {200, R"({"status":" Success "})", true, ""},
      {200, R"({"stat":"Ok"})", true, ""},
      {200, R"({"status":5,"stat":"Ok"})", false, "Failed to create AliceBlue NorenWS session (HTTP 200)"},
      {200, R"({"wsSess":null})", true, ""},
      {200, R"({"result":[]})", true, ""},
      {200, "oops", false, "Failed to create AliceBlue NorenWS session (HTTP 200)"},
      {500, R"({"stat":"Ok","emsg":"down"})", false, "down (HTTP 500)"},
      {400, R"({"message":"bad user"})", false, "bad user (HTTP 400)"},
      {400, R"({"emsg":7,"message":"bad user"})", false, "Failed to create AliceBlue NorenWS session (HTTP 400)"},
  };
  for (const auto& c : cases) {
    HttpResponse r;
    r.status = c.status;
    r.body = c.body;
    EXPECT_EQ(noren_session_created(r), c.created) << c.body;
    // The error text is checked for failures only; the "" in the other rows is a filler.
    if (!c.created) {
      EXPECT_EQ(noren_session_error(r), c.error) << c.body;
    }
  }
}

}  // namespace
}  // namespace tarvine
