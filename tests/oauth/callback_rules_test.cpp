/*
 * Covers the step from a raw callback request to a decision, without sockets. The target is cut
 * from the request text, its query is decoded into a map, and decide_callback weighs that map
 * against the credentials and the expected state. The outcome is an exchange with a code and
 * credentials, a failure with an error and a page, or a page alone while the login keeps
 * listening. The rules are rows of a parameterised table, with a second table for AliceBlue's user
 * id.
 */
#include "core/brokers/oauth/callback_rules.h"

#include <gtest/gtest.h>

#include "core/base/text.h"
#include "core/brokers/oauth/callback_page.h"

namespace tarvine {
namespace {

using Action = CallbackDecision::Action;
const std::string kState = "0123456789abcdef0123456789abcdef";

TEST(ParseFormQuery, DecodesLikeAForm) {
  // Seven keys remain: the second a replaces the first, and the empty piece between && adds none.
  // Broken escapes such as %zz and %4 stay as written, while %FF decodes to a byte that is not
  // valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  const auto p = parse_form_query("a=1&b=x+y%20z&a=2&&empty=&flag&pct=%zz%4&u=%C3%A9&bad=%FF");
  EXPECT_EQ(p.at("a"), "2");  // later value wins
  EXPECT_EQ(p.at("b"), "x y z");
  EXPECT_EQ(p.at("empty"), "");
  EXPECT_EQ(p.at("flag"), "");
  EXPECT_EQ(p.at("pct"), "%zz%4");
  EXPECT_EQ(p.at("u"), "\xC3\xA9");
  EXPECT_EQ(p.at("bad"), "\xEF\xBF\xBD");
  EXPECT_EQ(p.size(), 7u);
  EXPECT_TRUE(parse_form_query("").empty());
}

// Runs of spaces and tabs count as one separator. Only the first line is searched, so GET followed
// by a line break yields / and not /x, and an empty request yields / too. The favicon check
// ignores the query but needs the whole path to match.
TEST(RequestTarget, SecondWordOfFirstLine) {
  EXPECT_EQ(request_target("GET /callback?code=1 HTTP/1.1\r\nHost: x\r\n\r\n"), "/callback?code=1");
  EXPECT_EQ(request_target("GET  \t/a   HTTP/1.1"), "/a");
  EXPECT_EQ(request_target("GET\r\n/x y"), "/");
  EXPECT_EQ(request_target(""), "/");
  EXPECT_TRUE(is_favicon_request("/favicon.ico?x=1"));
  EXPECT_FALSE(is_favicon_request("/callback/favicon.ico"));
}

// A target is read only if it starts with a slash and holds no control bytes. No value means
// refused, while an empty map, as for /, means a readable target without parameters. //other/
// passes as a path, but the absolute form is refused even with the listener's own address and
// port.
TEST(CallbackTargetParams, OnlyPathsOnTheListenerAreRead) {
  const auto good = callback_target_params("/callback?code=A+B&state=s", 19528);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->at("code"), "A B");
  EXPECT_EQ(good->at("state"), "s");
  ASSERT_TRUE(callback_target_params("/", 19528).has_value());
  EXPECT_TRUE(callback_target_params("/", 19528)->empty());
  EXPECT_TRUE(callback_target_params("//other/?code=1", 19528).has_value());

  for (const char* bad : {"x", "*", "http://x/", "http://127.0.0.1:19528/callback?code=1",
                          "127.0.0.1:443", "?code=1", "/a\x01" "b?code=1", "/cb?code=1\x7f",
                          "/cb?code=\x1b[2J", ""}) {
    EXPECT_FALSE(callback_target_params(bad, 19528).has_value()) << bad;
  }
}

// The last three fields default to empty, so a row may stop after code. A row ending in "ac", "",
// "AB123" means code ac, no configured user, and AB123 handed to the exchange.
struct RuleCase {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  BrokerType broker;
  std::string query;
  Action action;
  std::string error;       // fail
  std::string page_title;  // fail / keep_listening
  std::string page_text;   // a piece of the page's message
  std::string code;        // exchange
  std::string configured_user = "";
  std::string exchange_user = "";  // exchange: api_key handed to the exchange
  std::string app_id = "";         // oauth_app_id
};

class CallbackRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CallbackRules, Case) {
  const auto& c = GetParam();
  BrokerCredentials creds = default_broker_credentials(c.broker);
  creds.api_key = c.configured_user;
  creds.oauth_app_id = c.app_id;
  creds.api_secret = "secret";
  const auto d = decide_callback(creds, parse_form_query(c.query), kState);
  ASSERT_EQ(d.action, c.action);
  // An exchange has no page yet, since the text depends on how the exchange turns out.
  if (c.action == Action::exchange) {
    EXPECT_EQ(d.code, c.code);
    ASSERT_TRUE(d.exchange_credentials.has_value());
    EXPECT_EQ(d.exchange_credentials->api_key, c.exchange_user);
    EXPECT_EQ(d.exchange_credentials->api_secret, "secret");
    EXPECT_TRUE(d.page.empty());
    return;
  }
  // Rows for fail and keep_listening both land here: each has a 400 page, and keep_listening
  // expects an empty error. The title must match whole, but page_text only has to begin the
  // paragraph.
  EXPECT_EQ(d.error, c.error);
  EXPECT_TRUE(d.page.starts_with("HTTP/1.1 400 Bad Request\r\n")) << d.page;
  EXPECT_NE(d.page.find("<title>" + c.page_title + "</title>"), std::string::npos) << d.page;
  EXPECT_NE(d.page.find("<p>" + c.page_text), std::string::npos) << d.page;
}

const std::string kGood = "state=" + kState;
const std::string kMismatchText =
    "State mismatch detected. Please retry login from Tarvine Feeder.";

// The rows fix the order of the checks. A broker error wins over a wrong state, and a wrong state
// over a missing code. A missing state is fatal for Fyers, Upstox and Zerodha once a code is
// present; without a code the login keeps listening. Dhan and AliceBlue may omit the state, but a
// wrong one still fails. Code names have a rank as well: code=c&auth_code=a gives a for Fyers. A
// code that is present but empty still goes to the exchange.
INSTANTIATE_TEST_SUITE_P(
    Rules, CallbackRules,
    ::testing::Values(
        RuleCase{"error_plain", BrokerType::fyers, "error=access_denied", Action::fail,
                 "OAuth error from broker: access_denied", "Broker Login Failed",
                 "Broker returned error: access_denied", ""},
        RuleCase{"error_description_wins", BrokerType::fyers,
                 "error=access_denied&error_description=User+cancelled&code=x&" + kGood,
                 Action::fail, "OAuth error from broker: User cancelled", "Broker Login Failed",
                 "Broker returned error: User cancelled", ""},
        RuleCase{"error_before_state", BrokerType::upstox, "error=x&state=wrong", Action::fail,
                 "OAuth error from broker: x", "Broker Login Failed", "Broker returned error: x",
                 ""},
        RuleCase{"zerodha_cancelled", BrokerType::zerodha,
                 "status=cancelled&request_token=t&" + kGood, Action::fail,
                 "Zerodha OAuth status=cancelled", "Zerodha Login Cancelled",
                 "Zerodha returned status: cancelled", ""},
        RuleCase{"zerodha_success_any_case", BrokerType::zerodha,
                 "status=SUCCESS&request_token=rt&" + kGood, Action::exchange, "", "", "", "rt"},
        RuleCase{"zerodha_ok_code_name", BrokerType::zerodha, "status=Ok&code=c2&" + kGood,
                 Action::exchange, "", "", "", "c2"},
        RuleCase{"state_mismatch", BrokerType::dhan, "tokenId=t&state=nope", Action::fail,
                 "OAuth state mismatch", "Invalid OAuth State", kMismatchText, ""},
        RuleCase{"state_mismatch_before_missing_code", BrokerType::fyers, "state=nope",
                 Action::fail, "OAuth state mismatch", "Invalid OAuth State", kMismatchText, ""},
        RuleCase{"no_code_keeps_listening", BrokerType::fyers, "", Action::keep_listening, "",
                 "Missing Authorization Code", "No authorization code found in callback URL.", ""},
        RuleCase{"no_code_with_good_state", BrokerType::upstox, kGood, Action::keep_listening, "",
                 "Missing Authorization Code", "No authorization code", ""},
        RuleCase{"fyers_code_without_state", BrokerType::fyers, "auth_code=a", Action::fail,
                 "OAuth state mismatch", "Invalid OAuth State", kMismatchText, ""},
        RuleCase{"upstox_code_without_state", BrokerType::upstox, "code=a", Action::fail,
                 "OAuth state mismatch", "Invalid OAuth State", kMismatchText, ""},
        RuleCase{"zerodha_code_without_state", BrokerType::zerodha, "request_token=a", Action::fail,
                 "OAuth state mismatch", "Invalid OAuth State", kMismatchText, ""},
        RuleCase{"fyers_auth_code_first", BrokerType::fyers, "code=c&auth_code=a&" + kGood,
                 Action::exchange, "", "", "", "a"},
        RuleCase{"fyers_later_value_wins", BrokerType::fyers,
                 "auth_code=one&auth_code=two&" + kGood, Action::exchange, "", "", "", "two"},
        RuleCase{"empty_code_still_counts", BrokerType::upstox, "code=&" + kGood, Action::exchange,
                 "", "", "", ""},
        RuleCase{"dhan_without_state", BrokerType::dhan, "code=c&token_id=t", Action::exchange, "",
                 "", "", "t"},
        RuleCase{"dhan_tokenId_first", BrokerType::dhan, "tokenId=T&code=c", Action::exchange, "",
                 "", "", "T"},
        RuleCase{"aliceblue_adopts_user", BrokerType::aliceblue, "authCode=ac&userId=+AB123+",
                 Action::exchange, "", "", "", "ac", "", "AB123"},
        RuleCase{"aliceblue_same_user", BrokerType::aliceblue, "auth_code=ac&user_id=ab123",
                 Action::exchange, "", "", "", "ac", " AB123 ", "ab123"},
        RuleCase{"aliceblue_blank_user_keeps_configured", BrokerType::aliceblue, "code=ac&uid=++",
                 Action::exchange, "", "", "", "ac", "AB123", "AB123"},
        RuleCase{"aliceblue_other_user_refused", BrokerType::aliceblue, "authCode=ac&userId=ZZ999",
                 Action::fail,
                 "AliceBlue signed in a different account than the configured User ID; sign in "
                 "with that account or correct the User ID in Broker Setup",
                 "AliceBlue Account Mismatch", "AliceBlue signed in a different account", "",
                 "AB123", "", "APPCODE"},
        RuleCase{"aliceblue_wrong_state", BrokerType::aliceblue, "authCode=ac&state=x",
                 Action::fail, "OAuth state mismatch", "Invalid OAuth State", kMismatchText, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The App Code may stand in `api_key` (with `oauth_app_id` empty): only a
// field that holds the user id is compared with the callback's.
TEST(CallbackRules, AliceBlueAccountCheckReadsOnlyTheUserIdField) {
  // api_key counts as a user id only when oauth_app_id is not blank and differs from it, ignoring
  // case. So AB123 beside APPCODE is compared and ZZ999 is refused, while APPCODE beside appcode
  // is the app code twice, and AB123 from the callback is adopted. When the callback names no
  // user, api_key is kept, even if it holds the app code.
  const struct {
    const char* api_key;
    const char* oauth_app_id;
    const char* query;
    bool refused;
    const char* exchange_user;
  } cases[] = {
      {"AB123", "APPCODE", "authCode=ac&userId=ZZ999", true, ""},
      {"AB123", "APPCODE", "authCode=ac&userId=+ab123+", false, "ab123"},
      {"AB123", "APPCODE", "authCode=ac", false, "AB123"},
      {"AB123", "APPCODE", "authCode=ac&uid=+", false, "AB123"},
      {"", "APPCODE", "authCode=ac&userId=ZZ999", false, "ZZ999"},
      {"APPCODE", "", "authCode=ac&userId=AB123", false, "AB123"},
      {" APPCODE ", "  ", "authCode=ac&user_id=AB123", false, "AB123"},
      {"APPCODE", "appcode", "authCode=ac&userId=AB123", false, "AB123"},
      {"APPCODE", "", "authCode=ac", false, "APPCODE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.api_key) + " | " + c.oauth_app_id + " | " + c.query);
    BrokerCredentials creds = default_broker_credentials(BrokerType::aliceblue);
    creds.api_key = c.api_key;
    creds.oauth_app_id = c.oauth_app_id;
    const auto d = decide_callback(creds, parse_form_query(c.query), kState);
    if (c.refused) {
      EXPECT_EQ(d.action, Action::fail);
      EXPECT_NE(d.error.find("different account"), std::string::npos) << d.error;
      continue;
    }
    ASSERT_EQ(d.action, Action::exchange) << d.error;
    ASSERT_TRUE(d.exchange_credentials.has_value());
    EXPECT_EQ(trim(d.exchange_credentials->api_key), c.exchange_user);
  }
}

// A failed exchange is answered with 500, unlike the 400 of a refused callback. The success page
// takes its title from the broker and carries the success accent.
TEST(CallbackPages, ExchangeOutcomePages) {
  EXPECT_TRUE(exchange_failed_page("Upstox token exchange failed (401 Unauthorized): {}")
                  .starts_with("HTTP/1.1 500 Internal Server Error\r\n"));
  const std::string ok = connected_page(BrokerType::zerodha);
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(ok.find("<title>Zerodha Connected</title>"), std::string::npos);
  EXPECT_NE(ok.find("#10b981"), std::string::npos);
}

}  // namespace
}  // namespace tarvine
