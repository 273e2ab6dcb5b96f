/*
 * Pins down the steps before a browser login: the credential check, the redirect address, the
 * login URL for each broker and the reading of Dhan's consent reply. The tests work on plain
 * values and hand-made replies, and compare whole strings, so a change in parameter order,
 * encoding or error wording shows up here. Credentials are padded with blanks on purpose, to show
 * which values are trimmed before use.
 */
#include "core/brokers/oauth/login_plan.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// Each broker gets a host of its own, so a URL built from another broker's endpoint cannot match
// the expected text.
BrokerEndpoints test_endpoints() {
  BrokerEndpoints e;
  e.kite_login_host = "https://kite.test";
  e.aliceblue_login_host = "https://alice.test";
  e.dhan_auth_host = "https://auth.dhan.test";
  e.fyers_api_host = "https://fyers.test";
  e.upstox_api_host = "https://upstox.test";
  return e;
}

TEST(LoginAddress, PerBrokerWithTheDefaultRedirect) {
  // Hex digits pass through URL encoding unchanged, so the same text can be appended to the
  // expected URLs as it is.
  const std::string state = "00112233445566778899aabbccddeeff";
  const std::string redirect(kDefaultRedirectUri);
  struct Case {
    BrokerType broker;
    std::string expected;
  };
  // The key " K 1 " loses its outer blanks and keeps the inner one, which form encoding turns into
  // a plus: K+1. Zerodha carries the state inside another parameter, so its equals sign is encoded
  // as %3D. The consent id "c&d" shows up for Dhan alone, as c%26d.
  const Case cases[] = {
      {BrokerType::zerodha,
       "https://kite.test/connect/login?v=3&api_key=K+1&redirect_params=state%3D" + state},
      {BrokerType::aliceblue, "https://alice.test/?appcode=APP"},
      {BrokerType::dhan, "https://auth.dhan.test/login/consentApp-login?consentAppId=c%26d"},
      {BrokerType::fyers,
       "https://fyers.test/api/v3/"
       "generate-authcode?client_id=K+1&redirect_uri=http%3A%2F%2F127.0.0.1"
       "%3A19528%2Fcallback&response_type=code&state=" +
           state},
      {BrokerType::upstox,
       "https://upstox.test/v2/login/authorization/dialog?client_id=K+1&redirect_uri=http%3A%2F%2F"
       "127.0.0.1%3A19528%2Fcallback&response_type=code&state=" +
           state},
  };
  for (const auto& c : cases) {
    auto creds = default_broker_credentials(c.broker);
    creds.api_key = " K 1 ";
    creds.oauth_app_id = " APP ";
    // A redirect of nothing but blanks counts as unset, so resolve_redirect must give back the
    // default address and its port.
    creds.redirect_uri = "   ";
    auto redirect_target = resolve_redirect(creds);
    ASSERT_TRUE(redirect_target.ok());
    EXPECT_EQ(redirect_target->address, redirect);
    EXPECT_EQ(redirect_target->port, 19528);
    EXPECT_EQ(login_address(creds, state, redirect_target->address, "c&d", test_endpoints()),
              c.expected);
  }
}

TEST(LoginAddress, AliceBlueAppCodeFallsBackToTheApiKey) {
  auto creds = default_broker_credentials(BrokerType::aliceblue);
  creds.api_key = " AB1 ";
  // A blank app id counts as missing, so the trimmed api_key takes its place: " AB1 " ends up as
  // appcode=AB1. The check and the URL must agree on this fallback.
  creds.oauth_app_id = "  ";
  EXPECT_TRUE(check_login_credentials(creds).ok());
  EXPECT_EQ(login_address(creds, "s", "r", "", test_endpoints()),
            "https://alice.test/?appcode=AB1");
}

TEST(CheckLoginCredentials, Refusals) {
  struct Case {
    BrokerType broker;
    std::string api_key, app_id, secret, error;  // error empty: accepted
  };
  // The mStock rows show the order of checks: without a key the missing key is reported, and with
  // one the TOTP refusal follows. Upstox is accepted here without a secret, while Dhan needs all
  // three values.
  const Case cases[] = {
      {BrokerType::zerodha, " ", "A", "S",
       "Zerodha Kite API Key is required before connecting via browser."},
      {BrokerType::aliceblue, "", " ", "S",
       "AliceBlue App Code is required before connecting via browser."},
      {BrokerType::dhan, "C", "A", " ",
       "Dhan Client ID, API Key (App ID), and API Secret are required for OAuth login."},
      {BrokerType::dhan, "C", "", "S",
       "Dhan Client ID, API Key (App ID), and API Secret are required for OAuth login."},
      {BrokerType::dhan, "C", "A", "S", ""},
      {BrokerType::fyers, "", "A", "S", "API Key / App ID is required before connecting."},
      {BrokerType::upstox, "K", "", "", ""},
      {BrokerType::mstock, "", "", "", "API Key / App ID is required before connecting."},
      {BrokerType::mstock, "K", "", "",
       "mStock uses TOTP login rather than browser OAuth redirect"},
      {BrokerType::kotak, "K", "", "",
       "Kotak Neo uses TOTP login rather than browser OAuth redirect"},
  };
  for (const auto& c : cases) {
    auto creds = default_broker_credentials(c.broker);
    creds.api_key = c.api_key;
    creds.oauth_app_id = c.app_id;
    creds.api_secret = c.secret;
    const Status status = check_login_credentials(creds);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status.error();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.error);
    }
  }
}

TEST(DhanConsentReply, Cases) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string text;
  };
  // A blank id is refused, yet an accepted one keeps its blanks. The number 9 is not taken as
  // text.
  const Case cases[] = {
      {200, R"({"consentAppId":" id-1 "})", true, " id-1 "},  // used as received
      {200, R"({"consentAppId":"  "})", false,
       R"(Dhan generate-consent missing consentAppId: {"consentAppId":"  "})"},
      {200, R"({"consentAppId":9})", false,
       R"(Dhan generate-consent missing consentAppId: {"consentAppId":9})"},
      {403, "denied", false, "Dhan generate-consent failed (403 Forbidden): denied"},
  };
  for (const auto& c : cases) {
    HttpResponse r;
    r.status = c.status;
    r.body = c.body;
    auto id = read_dhan_consent_reply(r);
    if (c.ok) {
      ASSERT_TRUE(id.ok()) << id.error();
      EXPECT_EQ(*id, c.text);
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), c.text);
    }
  }
  HttpResponse not_json;
  not_json.status = 200;
  not_json.body = "<html>";
  auto parse = read_dhan_consent_reply(not_json);
  ASSERT_FALSE(parse.ok());
  // Only a fragment is matched, which leaves the rest of the parser's message free to change.
  EXPECT_NE(parse.error().find("parse error"), std::string::npos);
}

}  // namespace
}  // namespace tarvine
