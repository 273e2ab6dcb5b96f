/*
 * Runs exchange_oauth_code against a scripted fake server and checks both directions of the
 * exchange. The parameterized suite feeds one reply per case and compares the token or error that
 * comes out. The ExchangeRequests tests look at the other side: what each broker is sent, which
 * input is refused before anything is sent, and which broker goes through the configured proxy. In
 * each test that expects a request, the reply has to be scripted before the exchange runs.
 */
#include "core/brokers/oauth/token_exchange.h"

#include "core/base/hash.h"
#include "core/brokers/aliceblue/aliceblue_checksum.h"
#include "core/brokers/zerodha/kite_checksum.h"
#include "tests/broker_mod/broker_fake.h"

namespace tarvine {
namespace {

// One scripted reply and its outcome. The name becomes part of the googletest name, so it must be
// unique and hold only letters, digits and underscores.
struct ExchangeCase {
  const char* name;
  BrokerType broker;
  std::string path;  // the route the reply is scripted on
  int status;
  std::string body;
  bool ok;
  std::string text;  // token or error
};

class TokenExchange : public testing_support::BrokerFake,
                      public ::testing::WithParamInterface<ExchangeCase> {
 protected:
  // The blanks around each value stand for careless pasting; EachBrokersRequest shows that they
  // are gone from what is sent.
  static BrokerCredentials creds(BrokerType broker) {
    auto c = default_broker_credentials(broker);
    c.api_key = " KEY ";
    c.api_secret = " SECRET ";
    c.oauth_app_id = " APPID ";
    return c;
  }
};

TEST_P(TokenExchange, Case) {
  const auto& c = GetParam();
  // Of the five brokers exchanged here, Dhan alone is asked with GET. A reply scripted under the
  // wrong method would not answer the request.
  const std::string method = c.broker == BrokerType::dhan ? "GET" : "POST";
  reply(method, c.path, c.status, c.body);
  auto token = run_sync(exchange_oauth_code(*runtime, endpoints, creds(c.broker), " CODE ",
                                            "http://127.0.0.1:19528/callback"));
  if (c.ok) {
    ASSERT_TRUE(token.ok()) << token.error();
    // Trimming of the token differs by broker: Dhan's " t " is returned with its blanks, while
    // AliceBlue's "  sess  " becomes "sess".
    EXPECT_EQ(*token, c.text);
  } else {
    // The streamed token is evaluated only when the assertion fails, which is exactly when there
    // is a token to print.
    ASSERT_FALSE(token.ok()) << *token;
    // Errors that quote a JSON body mask the access token. For
    // {"accessToken":5,"access_token":"s"} the string becomes "***" while the 5 stays, since it
    // was no usable token. A body that is not JSON, such as "denied", is quoted as it came.
    EXPECT_EQ(token.error(), c.text);
  }
  // Exactly one request, also for the 401, 500 and 502 replies: a failed exchange is not tried
  // again.
  ASSERT_EQ(server->requests().size(), 1u);
}

// Paths without a query. Dhan's request adds ?tokenId=... to its path and is still answered by the
// reply scripted on the bare path.
const std::string kDhan = "/app/consumeApp-consent";
const std::string kFyers = "/api/v3/validate-authcode";
const std::string kUpstox = "/v2/login/authorization/token";
const std::string kAlice = "/open-api/od/v1/vendor/getUserDetails";
const std::string kKite = "/session/token";

// Several rows fix a precedence. In dhan_number a non-string accessToken ends the search, so the
// valid access_token beside it is not used. AliceBlue accepts " ok " in any case and with blanks,
// or no status word at all, but a 500 fails even with a session in the body. Zerodha wants
// "success" in exact case. In fyers_numeric_message the message is no string, so the whole body is
// shown instead.
INSTANTIATE_TEST_SUITE_P(
    Brokers, TokenExchange,
    ::testing::Values(
        ExchangeCase{"dhan_blanks_kept", BrokerType::dhan, kDhan, 200, R"({"accessToken":" t "})",
                     true, " t "},
        ExchangeCase{"dhan_snake", BrokerType::dhan, kDhan, 200, R"({"access_token":"s"})", true,
                     "s"},
        ExchangeCase{
            "dhan_number", BrokerType::dhan, kDhan, 200, R"({"accessToken":5,"access_token":"s"})",
            false, R"(Dhan response missing accessToken: {"accessToken":5,"access_token":"***"})"},
        ExchangeCase{"dhan_http", BrokerType::dhan, kDhan, 401, "denied", false,
                     "Dhan consumeApp-consent failed (401 Unauthorized): denied"},
        ExchangeCase{"fyers_ok", BrokerType::fyers, kFyers, 200, R"({"s":"ok","access_token":"F"})",
                     true, "F"},
        ExchangeCase{"fyers_message", BrokerType::fyers, kFyers, 200,
                     R"({"s":"error","message":"invalid code"})", false,
                     "FYERS token exchange error: invalid code"},
        ExchangeCase{"fyers_numeric_message", BrokerType::fyers, kFyers, 200, R"({"message":3})",
                     false, R"(FYERS token exchange error: {"message":3})"},
        ExchangeCase{"fyers_http", BrokerType::fyers, kFyers, 400, R"({"s":"error"})", false,
                     R"(FYERS token exchange failed (400 Bad Request): {"s":"error"})"},
        ExchangeCase{"upstox_ok", BrokerType::upstox, kUpstox, 200, R"({"access_token":"U"})", true,
                     "U"},
        ExchangeCase{"upstox_missing", BrokerType::upstox, kUpstox, 200, R"({"x":1})", false,
                     R"(Upstox response missing access_token: {"x":1})"},
        ExchangeCase{"upstox_http", BrokerType::upstox, kUpstox, 500, "boom", false,
                     "Upstox token exchange failed (500 Internal Server Error): boom"},
        ExchangeCase{"alice_ok_trimmed", BrokerType::aliceblue, kAlice, 200,
                     R"({"stat":"Ok","userSession":"  sess  "})", true, "sess"},
        ExchangeCase{"alice_not_ok", BrokerType::aliceblue, kAlice, 200,
                     R"({"stat":"Not_Ok","userSession":"sess"})", false,
                     "Failed to exchange AliceBlue authCode (HTTP 200 OK)"},
        ExchangeCase{"alice_no_status_word", BrokerType::aliceblue, kAlice, 200,
                     R"({"userSession":"s2"})", true, "s2"},
        ExchangeCase{"alice_result_array", BrokerType::aliceblue, kAlice, 200,
                     R"({"status":" ok ","result":[{"accessToken":"a3"}]})", true, "a3"},
        ExchangeCase{"alice_500_with_token", BrokerType::aliceblue, kAlice, 500,
                     R"({"userSession":"s","emsg":"server"})", false,
                     "server (HTTP 500 Internal Server Error)"},
        ExchangeCase{"zerodha_ok", BrokerType::zerodha, kKite, 200,
                     R"({"status":"success","data":{"access_token":"K"}})", true, "K"},
        ExchangeCase{
            "zerodha_case_sensitive", BrokerType::zerodha, kKite, 200,
            R"({"status":"Success","data":{"access_token":"K"}})", false,
            R"(Zerodha token exchange failed (200 OK): {"data":{"access_token":"***"},"status":"Success"})"},
        ExchangeCase{"zerodha_missing_token", BrokerType::zerodha, kKite, 200,
                     R"({"status":"success","data":{}})", false,
                     "Zerodha response missing access_token"},
        ExchangeCase{"zerodha_html_502", BrokerType::zerodha, kKite, 502, "<html>bad</html>", false,
                     "Zerodha token response parse error (502 Bad Gateway): <html>bad</html>"},
        ExchangeCase{"zerodha_message", BrokerType::zerodha, kKite, 403,
                     R"({"status":"error","message":"Token is invalid"})", false,
                     "Zerodha token exchange failed (403 Forbidden): Token is invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// These tests take no parameter, so they need a fixture apart from TokenExchange, whose tests read
// theirs through GetParam.
class ExchangeRequests : public testing_support::BrokerFake {};

TEST_F(ExchangeRequests, EachBrokersRequest) {
  reply("GET", kDhan, 200, R"({"accessToken":"t"})");
  reply("POST", kFyers, 200, R"({"access_token":"t"})");
  reply("POST", kUpstox, 200, R"({"access_token":"t"})");
  reply("POST", kAlice, 200, R"({"userSession":"t"})");
  reply("POST", kKite, 200, R"({"status":"success","data":{"access_token":"t"}})");
  // The order of this list decides which request is r[0] to r[4] below. A broker added in the
  // middle shifts the checks after it.
  for (BrokerType b : {BrokerType::dhan, BrokerType::fyers, BrokerType::upstox,
                       BrokerType::aliceblue, BrokerType::zerodha}) {
    auto c = default_broker_credentials(b);
    c.api_key = " K ";
    c.api_secret = " S ";
    c.oauth_app_id = " A ";
    auto token = run_sync(
        exchange_oauth_code(*runtime, endpoints, c, " C&D ", "http://127.0.0.1:19528/callback"));
    // Stops at the first failure, since a missing request would move the later ones to other
    // indices.
    ASSERT_TRUE(token.ok()) << token.error();
  }
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 5u);

  EXPECT_EQ(r[0].target, "/app/consumeApp-consent?tokenId=+C%26D+");  // the code as received
  // The header carries oauth_app_id, trimmed from " A ", and not api_key, which would be "K". Id
  // and secret travel in headers, so the URL holds only the token id.
  EXPECT_EQ(r[0].header("app_id"), "A");
  EXPECT_EQ(r[0].header("app_secret"), "S");
  EXPECT_EQ(r[0].header("Accept"), "application/json");

  // The hash covers the trimmed key and secret joined by a colon, "K:S", while the code keeps its
  // blanks. Comparing the whole body also fixes the order of the JSON fields.
  EXPECT_EQ(r[1].body, R"({"appIdHash":")" + sha256_hex("K:S") +
                           R"(","code":" C&D ","grant_type":"authorization_code"})");

  EXPECT_EQ(r[2].header("Accept"), "application/json");
  // The code " C&D " goes out with its blanks as plus signs, but key and secret are trimmed. The
  // redirect address is sent along, encoded.
  EXPECT_EQ(r[2].body,
            "code=+C%26D+&client_id=K&client_secret=S&redirect_uri=http%3A%2F%2F127.0.0.1%3A19528"
            "%2Fcallback&grant_type=authorization_code");

  EXPECT_EQ(r[3].header("Accept"), "application/json");
  EXPECT_EQ(r[3].header("Content-Type"), "application/json");
  // Here the code is trimmed to "C&D" before it enters the checksum, unlike for the three brokers
  // above. The expected value comes from aliceblue_checksum itself, so this line checks the
  // arguments and their order, not the formula.
  EXPECT_EQ(r[3].body, R"({"checkSum":")" + aliceblue_checksum("K", "C&D", "S") + R"("})");

  EXPECT_EQ(r[4].header("X-Kite-Version"), "3");
  EXPECT_EQ(r[4].header("Accept"), "application/json");
  // The checksum is taken over the plain "C&D", while the form field carries it encoded as C%26D.
  // Encoding before hashing would give a different checksum.
  EXPECT_EQ(r[4].body, "api_key=K&request_token=C%26D&checksum=" + kite_checksum("K", "C&D", "S"));
}

TEST_F(ExchangeRequests, RefusalsBeforeAnyRequest) {
  struct Case {
    BrokerType broker;
    std::string key, secret, code, error;
  };
  // The two Kotak rows show the order: a missing secret is reported first, and only then that the
  // broker has no code exchange. A blank key, secret or code counts as missing. AliceBlue's
  // message speaks of a userId, and it is api_key that fills that role.
  const Case cases[] = {
      {BrokerType::dhan, "K", " ", "c", "API Secret / Secret Key is required for token exchange."},
      {BrokerType::kotak, "K", "", "c", "API Secret / Secret Key is required for token exchange."},
      {BrokerType::kotak, "K", "S", "c", "OAuth token exchange not supported for this broker"},
      {BrokerType::mstock, "K", "S", "c", "OAuth token exchange not supported for this broker"},
      {BrokerType::aliceblue, " ", "S", "c",
       "AliceBlue OAuth callback requires both userId and authCode"},
      {BrokerType::aliceblue, "U", "S", "  ",
       "AliceBlue OAuth callback requires both userId and authCode"},
      {BrokerType::zerodha, "K", "S", " ",
       "Zerodha api_key, api_secret, and request_token are required"},
      {BrokerType::zerodha, "", "S", "c",
       "Zerodha api_key, api_secret, and request_token are required"},
  };
  for (const auto& c : cases) {
    auto creds = default_broker_credentials(c.broker);
    creds.api_key = c.key;
    creds.api_secret = c.secret;
    auto token = run_sync(exchange_oauth_code(*runtime, endpoints, creds, c.code, "r"));
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error(), c.error);
  }
  // Checked once after the loop, so it covers all the cases: none of them may have reached the
  // server.
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(ExchangeRequests, OnlyZerodhaUsesTheProxy) {
  // The fake is the proxy; the Kite host is never resolved.
  endpoints.kite_api_base = "http://kite.invalid";
  // A client that talks to an HTTP proxy puts the full URL in its request line, so the reply is
  // scripted on the whole address and not on the path. Names under .invalid never resolve, so an
  // attempt to connect directly would fail.
  reply("POST", "http://kite.invalid/session/token", 200,
        R"({"status":"success","data":{"access_token":"via-proxy"}})");
  auto c = default_broker_credentials(BrokerType::zerodha);
  c.api_key = "K";
  c.api_secret = "S";
  c.proxy_url = server->base_url();
  auto token = run_sync(exchange_oauth_code(*runtime, endpoints, c, "rt", "r"));
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "via-proxy");

  // Upstox ignores proxy_url: its request reaches the fake directly.
  reply("POST", kUpstox, 200, R"({"access_token":"direct"})");
  // Key and secret carry over from the Zerodha part; only the broker and the proxy change.
  c.broker_type = BrokerType::upstox;
  // Nothing is expected to listen on this port. If Upstox did use the proxy, the connection would
  // fail and no token would come back.
  c.proxy_url = "http://127.0.0.1:1";
  token = run_sync(exchange_oauth_code(*runtime, endpoints, c, "code", "r"));
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "direct");
}

}  // namespace
}  // namespace tarvine
