/*
 * Runs test_broker_connection for each broker against a scripted local server and checks the
 * sentence it returns together with the request it sent. Brokers whose behaviour fits one reply
 * and one text per case share a parameterised table, while headers and Kotak have fixtures of
 * their own. Each test scripts its replies first, waits for the call through run_sync, and only
 * then reads the recorded requests. Cases that must fail on local checks also require that the
 * server saw nothing.
 */
#include "core/brokers/mod/connection_test.h"

#include <cstdlib>

#include "core/brokers/kotak/kotak_rest.h"
#include "tests/broker_mod/broker_fake.h"
#include "tests/fakes/scoped_env.h"

namespace tarvine {
namespace {

// One row holds the credentials, the single reply to script and the exact text expected. The text
// is compared with the success value when ok is true and with the error otherwise. Rows that fail
// locally leave the method and path empty and the status 0, since no reply is scripted for them.
struct ConnCase {
  const char* name;
  BrokerType broker;
  std::string token, api_key, api_secret;
  std::string method, path;  // empty: no request may be sent
  int status;
  std::string body;
  bool ok;
  std::string text;
};

class ConnectionTest : public testing_support::BrokerFake,
                       public ::testing::WithParamInterface<ConnCase> {};

TEST_P(ConnectionTest, Case) {
  const auto& c = GetParam();
  if (!c.path.empty()) reply(c.method, c.path, c.status, c.body);
  // Starting from the broker's defaults means a row has to state only the three credentials that
  // it varies.
  BrokerCredentials creds = default_broker_credentials(c.broker);
  creds.access_token = c.token;
  creds.api_key = c.api_key;
  creds.api_secret = c.api_secret;
  auto result = run_sync(test_broker_connection(*runtime, endpoints, creds));
  if (c.ok) {
    // Checked with ASSERT because the value may be read only on success and the error only on
    // failure. When the outcome is the wrong way round, the test stops here and prints the side
    // that did arrive.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, c.text);
  } else {
    ASSERT_FALSE(result.ok()) << *result;
    EXPECT_EQ(result.error(), c.text);
  }
  const auto requests = server->requests();
  if (c.path.empty()) {
    EXPECT_TRUE(requests.empty());
  } else {
    // Exactly one request is allowed, so a retry or a follow-up call fails the row even if the
    // final text is right. The ASSERT also protects the index below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].path, c.path);
  }
}

// The UTF-8 bytes of an em dash, written as escapes so that the expected text does not depend on
// how the source file is encoded.
const char* const kDash = "\xE2\x80\x94";

// The rows fix which part of a reply decides. FYERS and mStock go by the body: a 401 with "s":"ok"
// and a 500 with "status":"true" both count as connected. For Dhan, an errorMessage of 5 is not
// text, and the default text is used without trying message. Upstox quotes the parsed body, so
// unreadable HTML shows as {} and a spaced error object comes back compact with sorted keys. The
// lambda turns each name into a test name, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Brokers, ConnectionTest,
    ::testing::Values(
        ConnCase{"dhan_ok", BrokerType::dhan, " tok ", "1100", "", "GET", "/v2/profile", 200,
                 R"({"dhanClientId":"1100","dataPlan":"Pro"})", true,
                 std::string("DhanHQ Connected ") + kDash +
                     " Client ID: 1100 | Data Plan: Pro | Validity: Valid"},
        ConnCase{"dhan_first_key_not_text", BrokerType::dhan, "tok", "", "", "GET", "/v2/profile",
                 401, R"({"errorMessage":5,"message":"x"})", false,
                 "HTTP 401 Unauthorized: Failed to verify Dhan token"},
        ConnCase{"dhan_message", BrokerType::dhan, "tok", "", "", "GET", "/v2/profile", 200,
                 R"({"internalErrorMessage":"expired"})", false, "HTTP 200 OK: expired"},
        ConnCase{"dhan_blank_token", BrokerType::dhan, "   ", "", "", "", "", 0, "", false,
                 "Dhan Access Token is empty"},
        ConnCase{"fyers_401_but_ok_body", BrokerType::fyers, "jwt", "APP", "", "GET",
                 "/api/v3/profile", 401, R"({"s":"ok"})", true, "FYERS Connected as User ()"},
        ConnCase{"fyers_data", BrokerType::fyers, "jwt", "APP", "", "GET", "/api/v3/profile", 200,
                 R"({"s":"ok","data":{"name":"Asha","fy_id":"XA1"}})", true,
                 "FYERS Connected as Asha (XA1)"},
        ConnCase{"fyers_fail", BrokerType::fyers, "jwt", "", "", "GET", "/api/v3/profile", 200,
                 R"({"s":"error","message":"bad token"})", false, "bad token"},
        ConnCase{"fyers_fail_default", BrokerType::fyers, "jwt", "", "", "GET", "/api/v3/profile",
                 500, "oops", false, "FYERS profile check failed"},
        ConnCase{"fyers_blank", BrokerType::fyers, " ", "", "", "", "", 0, "", false,
                 "FYERS Access Token is empty"},
        ConnCase{"upstox_ok", BrokerType::upstox, "t", "", "", "GET", "/v2/user/profile", 200,
                 R"({"status":"success","data":{"user_name":"Ravi","user_id":"U1"}})", true,
                 "Upstox Connected as Ravi (U1)"},
        ConnCase{"upstox_no_data", BrokerType::upstox, "t", "", "", "GET", "/v2/user/profile", 200,
                 R"({"status":"success"})", true, "Upstox Connected as User ()"},
        ConnCase{"upstox_html", BrokerType::upstox, "t", "", "", "GET", "/v2/user/profile", 200,
                 "<html>hi</html>", false, "Upstox profile check failed (HTTP 200 OK): {}"},
        ConnCase{
            "upstox_error_compact", BrokerType::upstox, "t", "", "", "GET", "/v2/user/profile", 401,
            R"({ "status" : "error", "errors" : [ 1 ] })", false,
            R"(Upstox profile check failed (HTTP 401 Unauthorized): {"errors":[1],"status":"error"})"},
        ConnCase{
            "aliceblue_ok", BrokerType::aliceblue, " sess ", "", "", "GET",
            "/open-api/od/v1/profile/", 200,
            R"({"result":[{"clientId":" AB1 ","clientName":"Meera"}]})", true,
            std::string("AliceBlue Connected ") + kDash + " Client: Meera (AB1) | Status: Active"},
        ConnCase{"aliceblue_401", BrokerType::aliceblue, "sess", "", "", "GET",
                 "/open-api/od/v1/profile/", 401, "{}", false,
                 "AliceBlue session expired or unauthorized (HTTP 401)"},
        ConnCase{"aliceblue_no_client", BrokerType::aliceblue, "sess", "", "", "GET",
                 "/open-api/od/v1/profile/", 200, R"({"emsg":"Session invalid"})", false,
                 "Session invalid (HTTP 200)"},
        ConnCase{"aliceblue_default_message", BrokerType::aliceblue, "sess", "", "", "GET",
                 "/open-api/od/v1/profile/", 503, "down", false,
                 "AliceBlue profile validation failed (HTTP 503)"},
        ConnCase{"aliceblue_blank", BrokerType::aliceblue, "  ", "", "", "", "", 0, "", false,
                 "AliceBlue Access Token (userSession) is empty"},
        ConnCase{"mstock_ok_text_true", BrokerType::mstock, "t", "", "pk", "GET",
                 "/openapi/typeb/user/fundsummary", 500, R"({"status":"true"})", true,
                 "mStock Connected (Fund summary verified)"},
        ConnCase{"mstock_ok_bool", BrokerType::mstock, "t", "", "pk", "GET",
                 "/openapi/typeb/user/fundsummary", 200, R"({"status":true})", true,
                 "mStock Connected (Fund summary verified)"},
        ConnCase{"mstock_fail", BrokerType::mstock, "t", "", "pk", "GET",
                 "/openapi/typeb/user/fundsummary", 200, R"({"status":false,"message":"Invalid"})",
                 false, "Invalid"},
        ConnCase{"mstock_no_secret", BrokerType::mstock, "t", "", " ", "", "", 0, "", false,
                 "mStock requires both Access Token and API Secret (X-PrivateKey)"},
        ConnCase{"zerodha_ok", BrokerType::zerodha, "at", "key", "", "GET", "/user/profile", 200,
                 R"({"status":"success","data":{"user_name":"Kiran","user_id":"ZK1"}})", true,
                 "Zerodha Kite Connected as Kiran (ZK1)"},
        ConnCase{"zerodha_403", BrokerType::zerodha, "at", "key", "", "GET", "/user/profile", 403,
                 R"({"message":"Invalid token"})", false, "Invalid token (403 Forbidden)"},
        ConnCase{"zerodha_default", BrokerType::zerodha, "at", "key", "", "GET", "/user/profile",
                 200, R"({"status":"error"})", false, "Zerodha profile check failed (200 OK)"},
        ConnCase{"zerodha_missing_key", BrokerType::zerodha, "at", "", "", "", "", 0, "", false,
                 "Zerodha API Key and Access Token are required"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConnectionHeaders : public testing_support::BrokerFake {};

// One credentials object goes through six calls and is changed a little between them, so the call
// order fixes the indexes below: 0 and 1 are Dhan, 2 FYERS, 3 mStock, 4 Zerodha and 5 Upstox. The
// token " dtok " is set once and carries over, so each later header also shows that it was
// trimmed. Moving or adding a call shifts every index after it.
TEST_F(ConnectionHeaders, SentAsTheBrokersExpect) {
  // Empty objects are enough here, because the results are thrown away and only the requests are
  // examined.
  reply("GET", "/v2/profile", 200, "{}");
  reply("GET", "/api/v3/profile", 200, "{}");
  reply("GET", "/openapi/typeb/user/fundsummary", 200, "{}");
  reply("GET", "/user/profile", 200, "{}");
  reply("GET", "/v2/user/profile", 200, "{}");

  auto creds = default_broker_credentials(BrokerType::dhan);
  creds.access_token = " dtok ";
  (void)run_sync(test_broker_connection(*runtime, endpoints, creds));  // no client-id without key
  creds.api_key = " 1100 ";
  (void)run_sync(test_broker_connection(*runtime, endpoints, creds));
  creds.broker_type = BrokerType::fyers;
  creds.api_key = "APP-100";
  (void)run_sync(test_broker_connection(*runtime, endpoints, creds));
  creds.broker_type = BrokerType::mstock;
  creds.api_secret = " pk ";
  (void)run_sync(test_broker_connection(*runtime, endpoints, creds));
  creds.broker_type = BrokerType::zerodha;
  creds.api_key = " kk ";
  (void)run_sync(test_broker_connection(*runtime, endpoints, creds));
  creds.broker_type = BrokerType::upstox;
  (void)run_sync(test_broker_connection(*runtime, endpoints, creds));

  const auto r = server->requests();
  // ASSERT is needed because a call turned down by a local check would leave fewer than six
  // entries, and r[5] would then read past the end.
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].header("access-token"), "dtok");
  EXPECT_EQ(r[0].header("Accept"), "application/json");
  EXPECT_EQ(r[0].header("Content-Type"), "application/json");
  // Comparing with nullopt demands that the header is absent, which is stricter than accepting one
  // sent with an empty value. The second call differs only in its key, and there the header
  // appears, trimmed to "1100".
  EXPECT_EQ(r[0].header("client-id"), std::nullopt);
  EXPECT_EQ(r[1].header("client-id"), "1100");
  // FYERS joins key and token with a colon and puts no scheme word in front. Zerodha uses the same
  // pair but starts with "token", and mStock and Upstox send the token alone after "Bearer".
  EXPECT_EQ(r[2].header("Authorization"), "APP-100:dtok");
  EXPECT_EQ(r[3].header("X-Mirae-Version"), "1");
  EXPECT_EQ(r[3].header("Authorization"), "Bearer dtok");
  EXPECT_EQ(r[3].header("X-PrivateKey"), "pk");
  EXPECT_EQ(r[3].header("Content-Type"), "application/json");
  EXPECT_EQ(r[4].header("X-Kite-Version"), "3");
  EXPECT_EQ(r[4].header("Authorization"), "token kk:dtok");
  EXPECT_EQ(r[5].header("Authorization"), "Bearer dtok");
  EXPECT_EQ(r[5].header("Accept"), "application/json");
}

// Here result is a plain object, while the table's successful row has it as an array of one; both
// shapes must yield the client. The accountStatus in the reply replaces the "Active" shown when
// none is given, and it is trimmed like the name, so " Dormant " is reported as "Dormant".
TEST_F(ConnectionHeaders, AliceBlueProfileRequest) {
  reply("GET", "/open-api/od/v1/profile/", 200,
        R"({"result":{"clientId":"AB1","clientName":" N ","accountStatus":" Dormant "}})");
  auto creds = default_broker_credentials(BrokerType::aliceblue);
  creds.access_token = " sess ";
  auto result = run_sync(test_broker_connection(*runtime, endpoints, creds));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "AliceBlue Connected \xE2\x80\x94 Client: N (AB1) | Status: Dormant");
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].header("Authorization"), "Bearer sess");
  EXPECT_EQ(r[0].header("Accept"), "application/json");
}

// Kotak takes its host from the credentials instead of the shared endpoints and needs values left
// by an earlier login, so this fixture supplies a complete set.
class KotakConnection : public testing_support::BrokerFake {
 protected:
  // Returns a fresh set on each call, so a test can spoil one field without affecting the next
  // step. The blanks around the values are deliberate: the tests expect them to be gone from the
  // headers and texts.
  BrokerCredentials kotak() const {
    auto c = default_broker_credentials(BrokerType::kotak);
    c.access_token = " session-token ";
    c.session_sid = " sid-1 ";
    c.ucc = " YX12 ";
    // The fake stands in for the proxy: the limits request reaches it as an
    // absolute address for the session host, which is never resolved.
    c.base_url = "http://kotak-session.invalid/api//";
    c.proxy_url = "  " + server->base_url() + " ";
    return c;
  }
  // The trailing slashes of the base URL are dropped before the path is joined, so ".../api//"
  // still gives a single slash before "quick". This is both the key for scripting replies and the
  // path expected in the recorded request.
  static constexpr const char* kLimitsPath = "http://kotak-session.invalid/api/quick/user/limits";
};

TEST_F(KotakConnection, ThroughTheProxyWithTheExactForm) {
  reply("POST", kLimitsPath, 200, R"({"stat":"Ok"})");
  auto result = run_sync(test_broker_connection(*runtime, endpoints, kotak()));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "Kotak Neo v2 connected (UCC: YX12, limits OK)");
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].path, kLimitsPath);
  EXPECT_EQ(r[0].header("Auth"), "session-token");
  EXPECT_EQ(r[0].header("Sid"), "sid-1");
  EXPECT_EQ(r[0].header("neo-fin-key"), "quillmarbek");
  EXPECT_EQ(r[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The form has one field, jData, holding percent-encoded JSON with seg, exch and prod all set to
  // ALL. The comparison is byte for byte, so the key order matters: it is not the sorted order
  // that the reprinted Upstox error shows.
  EXPECT_EQ(r[0].body,
            "jData=%7B%22seg%22%3A%22ALL%22%2C%22exch%22%3A%22ALL%22%2C%22prod%22%3A%22ALL%22%7D");
}

TEST_F(KotakConnection, Replies) {
  struct Case {
    int status;
    std::string body, ucc;
    bool ok;
    std::string text;
  };
  // A 200 alone does not mean connected: stat has to be Ok, and an unreadable body gets an error
  // of its own. On other statuses an unreadable body is reported as "HTTP error". The stCode
  // prints the same way from the number 1004 as from the text "900901" found under code. A blank
  // UCC does not fail the check; it is shown as "active".
  const Case cases[] = {
      {200, R"({"stat":"NOT_OK","stCode":1004,"errMsg":"Invalid session"})", "Y", false,
       "Kotak limits rejected: stCode=1004, message=Invalid session"},
      {200, "not json", "Y", false, "Kotak limits returned invalid JSON (200 OK)"},
      {200, R"({"stat":"Ok"})", " ", true, "Kotak Neo v2 connected (UCC: active, limits OK)"},
      {401, R"({"code":"900901","message":"Invalid Credentials"})", "Y", false,
       "Kotak limits check failed (401 Unauthorized): stCode=900901, message=Invalid Credentials"},
      {502, "<html>", "Y", false, "Kotak limits check failed (502 Bad Gateway): HTTP error"},
  };
  for (const auto& c : cases) {
    fakes::ScriptedReply r;  // queued: the n-th request gets the n-th reply
    r.status = c.status;
    r.body = c.body;
    server->script("POST", kLimitsPath, r);
  }
  // Must visit the rows in the same order as the scripting loop, because replies are matched to
  // requests by position alone. A row that sent no request would hand its reply to the next one.
  for (const auto& c : cases) {
    auto creds = kotak();
    creds.ucc = c.ucc;
    auto result = run_sync(test_broker_connection(*runtime, endpoints, creds));
    SCOPED_TRACE(c.body);
    if (c.ok) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, c.text);
    } else {
      ASSERT_FALSE(result.ok()) << *result;
      EXPECT_EQ(result.error(), c.text);
    }
  }
}

// Each step spoils one field of an otherwise complete set, so the refusal can come only from that
// field. The single check at the end covers all the calls, as no step may reach the server.
TEST_F(KotakConnection, PreconditionsBeforeAnyRequest) {
  auto creds = kotak();
  creds.session_sid = " ";
  auto missing = run_sync(test_broker_connection(*runtime, endpoints, creds));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "Kotak Neo requires active Session Token, Session SID, and Base URL (run 1-Click TOTP "
            "Login first)");
  creds = kotak();
  // Once trailing slashes are dropped nothing is left of this address, so it must be refused even
  // though the text is not blank.
  creds.base_url = "///";
  EXPECT_FALSE(run_sync(test_broker_connection(*runtime, endpoints, creds)).ok());

  // Clears the variable so that the outcome does not depend on the environment of the machine
  // running the test. It has to come before the call with the blank proxy, which is expected to be
  // refused when direct access is not allowed.
  const tarvine::testing::ScopedEnv no_direct("KOTAK_ALLOW_DIRECT_EGRESS", std::nullopt);
  creds = kotak();
  creds.proxy_url = "   ";
  auto no_proxy = run_sync(test_broker_connection(*runtime, endpoints, creds));
  ASSERT_FALSE(no_proxy.ok());
  EXPECT_EQ(no_proxy.error(), kKotakProxyRequiredText);
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace tarvine
