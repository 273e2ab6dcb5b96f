/*
 * Drives totp_session_login against a scripted local server to check how a PIN and a TOTP secret
 * become a broker session. Dhan needs one request with everything in the query, while mStock needs
 * two, the second carrying the refresh token from the first. Brokers with a browser login are
 * refused before any request. The fixture's helpers supply complete credentials and run the call;
 * the tests then compare the session or error with the requests recorded. The helpers that hide
 * secrets in texts are also tested directly, without a server.
 */
#include "core/brokers/mod/totp_login.h"

#include "core/brokers/mod/json_reply.h"
#include "core/brokers/mod/totp_login_requests.h"
#include "core/totp/totp.h"
#include "tests/broker_mod/broker_fake.h"

namespace tarvine {
namespace {

// Valid Base32, so a login with it has to generate a code instead of passing the text on. It also
// serves as the text that must not appear in errors.
const std::string kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const std::string kPin = "987654";
constexpr const char* kDhanPath = "/app/generateAccessToken";
constexpr const char* kLoginPath = "/openapi/typeb/connect/login";
constexpr const char* kVerifyPath = "/openapi/typeb/session/verifytotp";

class TotpLogin : public testing_support::BrokerFake {
 protected:
  BrokerCredentials dhan() const {
    auto c = default_broker_credentials(BrokerType::dhan);
    c.api_key = " 1100 ";
    c.pin_or_password = " " + kPin + " ";
    c.totp_secret = " 123456 ";  // a typed code passes through unchanged
    return c;
  }
  // Only the outer blanks of the password may go: " pass word " has to reach the broker as "pass
  // word".
  BrokerCredentials mstock() const {
    auto c = default_broker_credentials(BrokerType::mstock);
    c.api_key = " MA01 ";
    c.pin_or_password = " pass word ";
    c.api_secret = " private ";
    c.totp_secret = "654321";
    return c;
  }
  Result<SessionUpdate> login(const BrokerCredentials& c) {
    return run_sync(totp_session_login(*runtime, endpoints, c));
  }
};

TEST_F(TotpLogin, DhanSuccessSendsTheQueryAndTrimsTheToken) {
  reply("POST", kDhanPath, 200, R"({"accessToken":"  eyJ.tok  ","expiryTime":"x"})");
  auto update = login(dhan());
  ASSERT_TRUE(update.ok()) << update.error();
  // Comparing the whole struct also catches an optional field that was filled by mistake.
  EXPECT_EQ(*update,
            (SessionUpdate{"eyJ.tok", std::nullopt, std::nullopt, std::nullopt, BrokerType::dhan}));
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 1u);
  // The PIN and code travel in the address and the body stays empty. Any error that quotes the
  // address would therefore reveal them, which is what the error-text tests below guard against.
  EXPECT_EQ(r[0].target, "/app/generateAccessToken?dhanClientId=1100&pin=987654&totp=123456");
  EXPECT_EQ(r[0].header("Accept"), "application/json");
  EXPECT_EQ(r[0].body, "");
}

TEST_F(TotpLogin, DhanReplies) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string text;  // token or error
  };
  // The first key present decides, even when its value is unusable: a null accessToken blocks
  // access_token, and an errorMessage of 7 blocks message. The status counts too, so a 500 fails
  // despite carrying a token while a 299 succeeds. A status without a known reason phrase, such as
  // 599, still gives a complete error text.
  const Case cases[] = {
      {200, R"({"access_token":"only-snake"})", true, "only-snake"},
      {200, R"({"accessToken":null,"access_token":"ignored"})", false,
       "Dhan TOTP authentication failed (HTTP 200 OK)"},
      {200, "<html>not json</html>", false, "Dhan TOTP authentication failed (HTTP 200 OK)"},
      {401, R"({"errorMessage":"Invalid TOTP","message":"m"})", false,
       "Invalid TOTP (HTTP 401 Unauthorized)"},
      {400, R"({"message":"Bad request"})", false, "Bad request (HTTP 400 Bad Request)"},
      {400, R"({"errorMessage":7,"message":"not used"})", false,
       "Dhan TOTP authentication failed (HTTP 400 Bad Request)"},
      {500, R"({"accessToken":"t"})", false,
       "Dhan TOTP authentication failed (HTTP 500 Internal Server Error)"},
      {299, R"({"accessToken":"odd"})", true, "odd"},
      {599, "{}", false, "Dhan TOTP authentication failed (HTTP 599 <unknown status code>)"},
  };
  for (const auto& c : cases) {
    fakes::ScriptedReply r;  // queued: the n-th request gets the n-th reply
    r.status = c.status;
    r.body = c.body;
    server->script("POST", kDhanPath, r);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto update = login(dhan());
    if (c.ok) {
      ASSERT_TRUE(update.ok()) << update.error();
      EXPECT_EQ(update->access_token, c.text);
    } else {
      ASSERT_FALSE(update.ok()) << update->access_token;
      EXPECT_EQ(update.error(), c.text);
    }
  }
}

TEST_F(TotpLogin, DhanLocalChecksComeFirst) {
  // Both the PIN and the secret are unusable here, so the error shows which is checked first: the
  // PIN.
  auto c = dhan();
  c.pin_or_password = "   ";
  c.totp_secret = "not base32 !";
  auto blank_pin = login(c);
  ASSERT_FALSE(blank_pin.ok());
  EXPECT_EQ(blank_pin.error(), "Dhan Client ID and 6-digit PIN are required");
  c = dhan();
  c.pin_or_password = "12";  // any length passes the local check
  // Six digits pass as a typed code, but five are read as a Base32 secret. That alphabet has
  // letters and the digits 2 to 7, so the very first character is refused.
  c.totp_secret = "12345";
  auto bad_secret = login(c);
  ASSERT_FALSE(bad_secret.ok());
  EXPECT_EQ(bad_secret.error(), "Invalid Base32 character '1' in TOTP secret");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(TotpLogin, DhanSecretSendsTheCurrentCode) {
  reply("POST", kDhanPath, 200, R"({"accessToken":"t"})");
  auto c = dhan();
  c.totp_secret = kSecret;
  ASSERT_TRUE(login(c).ok());
  const auto code = server->requests().at(0).query_param("totp");
  ASSERT_TRUE(code.has_value());
  // The code depends on the clock, so only its length can be checked.
  EXPECT_EQ(code->size(), 6u);
}

TEST_F(TotpLogin, NoPinOrSecretInAnyErrorText) {
  // A broker that echoes the PIN and secret back, then a dead host.
  reply("POST", kDhanPath, 400,
        R"({"errorMessage":"pin 987654 rejected for GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"})");
  auto c = dhan();
  c.totp_secret = kSecret;
  auto echoed = login(c);
  ASSERT_FALSE(echoed.ok());
  // Only the secrets are cut out; the rest of the broker's explanation must remain readable.
  EXPECT_EQ(echoed.error(), "pin *** rejected for *** (HTTP 400 Bad Request)");

  const std::string live = endpoints.dhan_auth_host;
  // From here on the connection itself fails, so the error comes from the HTTP client and not from
  // a reply body.
  server->stop();
  auto dead = login(c);
  ASSERT_FALSE(dead.ok());
  EXPECT_EQ(dead.error().find(kPin), std::string::npos) << dead.error();
  EXPECT_EQ(dead.error().find("pin="), std::string::npos) << dead.error();
  // The generated code is not known to the test, so it looks for the parameter name instead.
  EXPECT_EQ(dead.error().find("totp="), std::string::npos) << dead.error();
}

// Slow by nature: the client's own 15-second limit has to run out.
TEST_F(TotpLogin, DhanTimeOutIsTheClientsTextWithoutThePin) {
  fakes::ScriptedReply slow;
  slow.status = 200;
  slow.body = R"({"accessToken":"late"})";
  // Five seconds beyond the client's limit, so the reply cannot arrive before the time-out.
  slow.delay = std::chrono::seconds(kDhanTotpTimeoutSecs + 5);
  server->script("POST", kDhanPath, slow);
  auto update = login(dhan());
  ASSERT_FALSE(update.ok()) << update->access_token;
  EXPECT_NE(update.error().find("timed out"), std::string::npos) << update.error();
  EXPECT_EQ(update.error().find(kPin), std::string::npos) << update.error();
}

// Once something is hidden, the body is printed again from the parsed JSON, so keys come out
// sorted: data moves ahead of status. Secrets are found inside nested objects and arrays, but only
// text values count; an accessToken of 5 is left alone.
TEST(RedactReplySecrets, TokensInQuotedBodies) {
  EXPECT_EQ(redact_reply_secrets(R"({"status":"Success","data":{"access_token":"K","user":"u"}})"),
            R"({"data":{"access_token":"***","user":"u"},"status":"Success"})");
  EXPECT_EQ(redact_reply_secrets(R"([{"userSession":"s","refreshToken":"r","sid":"x","n":1}])"),
            R"([{"n":1,"refreshToken":"***","sid":"***","userSession":"***"}])");
  // Nothing to hide: the body stays byte for byte.
  EXPECT_EQ(redact_reply_secrets(R"({ "error" : "invalid", "accessToken" : 5 })"),
            R"({ "error" : "invalid", "accessToken" : 5 })");
  EXPECT_EQ(redact_reply_secrets("<html>token=abc</html>"), "<html>token=abc</html>");
}

// Very short secrets are skipped: "12" stays in the text, since replacing it could garble
// unrelated words, and an empty one would match everywhere.
TEST(ScrubSecrets, ReplacesEveryLongEnoughSecret) {
  EXPECT_EQ(scrub_secrets("a 1234 b 1234 c 12", {"1234", "12", ""}), "a *** b *** c 12");
  EXPECT_EQ(scrub_secrets("nothing", {"secret"}), "nothing");
}

// The second reply has status 500 and "status":false, yet the login succeeds because a jwtToken
// text is present. The jwtToken in the first reply must be ignored. Unlike Dhan's, this token
// keeps its blanks.
TEST_F(TotpLogin, MstockTwoStepsWithOneCode) {
  reply("POST", kLoginPath, 200, R"({"data":{"refreshToken":"refresh-1","jwtToken":"not-this"}})");
  reply("POST", kVerifyPath, 500, R"({"status":false,"data":{"jwtToken":"  jwt-final  "}})");
  auto update = login(mstock());
  ASSERT_TRUE(update.ok()) << update.error();
  EXPECT_EQ(*update, (SessionUpdate{"  jwt-final  ", std::nullopt, std::nullopt, std::nullopt,
                                    BrokerType::mstock}));
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, kLoginPath);
  EXPECT_EQ(r[0].header("X-Mirae-Version"), "1");
  EXPECT_EQ(r[0].header("Content-Type"), "application/json");
  EXPECT_EQ(r[0].body,
            R"({"clientcode":"MA01","password":"pass word","state":"","totp":"654321"})");
  EXPECT_EQ(r[1].path, kVerifyPath);
  EXPECT_EQ(r[1].header("X-Mirae-Version"), "1");
  EXPECT_EQ(r[1].header("X-PrivateKey"), "private");
  EXPECT_EQ(r[1].header("Content-Type"), "application/json");
  EXPECT_EQ(r[1].body, R"({"refreshToken":"refresh-1","totp":"654321"})");
}

TEST_F(TotpLogin, MstockFailures) {
  struct Case {
    std::string step1, step2;  // step2 empty: never reached
    std::string error;
  };
  // Each step has its own default error, used when message is missing or is not text, as with the
  // 3 in the last row.
  const Case cases[] = {
      {R"({"data":{"jwtToken":5}})", "", "mStock login step 1 failed"},
      {R"({"message":"Invalid password","data":{}})", "", "Invalid password"},
      {R"({"data":{"refreshToken":"r"}})", R"({"message":"Wrong TOTP"})", "Wrong TOTP"},
      {R"({"data":{"refreshToken":"r"}})", R"({"data":{"jwtToken":null},"message":3})",
       "mStock TOTP verification failed"},
  };
  // The two paths are queued separately, so the second step gets replies only for the rows that
  // reach it.
  for (const auto& c : cases) {
    reply("POST", kLoginPath, 200, c.step1);
    if (!c.step2.empty()) reply("POST", kVerifyPath, 200, c.step2);
  }
  for (const auto& c : cases) {
    auto update = login(mstock());
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error(), c.error);
  }
  // Four first steps and two second ones: a failed first step must end the login.
  EXPECT_EQ(server->requests().size(), 6u);
}

TEST_F(TotpLogin, MstockBodyMustBeJson) {
  reply("POST", kLoginPath, 200, "<html>");
  auto update = login(mstock());
  ASSERT_FALSE(update.ok());
  // Dhan turns an unreadable body into its general failure text, but here the JSON parser's own
  // message comes through.
  EXPECT_NE(update.error().find("parse error"), std::string::npos) << update.error();
}

TEST_F(TotpLogin, BrowserBrokersAreRefusedWithoutARequest) {
  const std::pair<BrokerType, const char*> cases[] = {
      {BrokerType::fyers, "FYERS uses OAuth 2.0 / Access Token login"},
      {BrokerType::upstox, "Upstox uses OAuth 2.0 / Access Token login"},
      {BrokerType::aliceblue, "AliceBlue uses OAuth 2.0 / Access Token login"},
      {BrokerType::zerodha, "Zerodha uses OAuth 2.0 / Access Token login"},
  };
  for (const auto& [broker, text] : cases) {
    // Complete Dhan credentials are reused so that the broker type alone causes the refusal.
    auto c = dhan();
    c.broker_type = broker;
    auto update = login(c);
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error(), text);
  }
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace tarvine
