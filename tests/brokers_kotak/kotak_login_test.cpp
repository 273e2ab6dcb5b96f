// Kotak Neo session login: the checks in order, each reply's error texts,
// the feed-address lookup, and the whole flow through the CONNECT proxy to
// the fake HTTPS server.
#include <gtest/gtest.h>

#include "core/brokers/kotak/kotak_login.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/connect_proxy.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/test_ca.h"

namespace tarvine {
namespace {

// Valid but untidy input: padding, a lower-case UCC, a mobile number with a gap and no country
// code, and an MPIN that starts with zero. The TOTP secret must stay decodable, because the login
// flow computes a code from it. No proxy address is set here; the tests that need one add it.
BrokerCredentials good_credentials() {
  BrokerCredentials c;
  c.broker_type = BrokerType::kotak;
  c.api_key = " ckey ";
  c.ucc = " ab12c ";
  c.mobile_no = "98765 43210";
  c.pin_or_password = " 012345 ";
  c.totp_secret = "JBFHX9CSUMMI2IFV";
  return c;
}

TEST(KotakLogin, ChecksInOrder) {
  // The first three edits break two fields at once, so the expected text also proves which check
  // runs first. The MPIN cases then cover five digits, seven digits and a letter among six
  // characters.
  const struct {
    void (*edit)(BrokerCredentials&);
    const char* error;
  } cases[] = {
      {[](BrokerCredentials& c) { c.api_key = " "; c.ucc = ""; }, "Kotak Consumer Key (API Key) is required"},
      {[](BrokerCredentials& c) { c.ucc = " "; c.mobile_no = ""; }, "Kotak UCC (Unique Client Code) is required"},
      {[](BrokerCredentials& c) { c.mobile_no = "abc-"; c.pin_or_password = ""; },
       "Kotak registered mobile number (+91...) is required"},
      {[](BrokerCredentials& c) { c.pin_or_password = "12345"; }, "Kotak 6-digit MPIN is required"},
      {[](BrokerCredentials& c) { c.pin_or_password = "1234567"; }, "Kotak 6-digit MPIN is required"},
      {[](BrokerCredentials& c) { c.pin_or_password = "12345a"; }, "Kotak 6-digit MPIN is required"},
  };
  for (const auto& c : cases) {
    // Starts again from valid data, so one case's damage can't hide the next one's error.
    BrokerCredentials creds = good_credentials();
    c.edit(creds);
    auto checked = check_kotak_login_credentials(creds);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
  }
  auto ok = check_kotak_login_credentials(good_credentials());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->consumer_key, "ckey");
  // The UCC is trimmed and upper-cased.
  EXPECT_EQ(ok->ucc, "AB12C");
  // The gap is removed and +91 is put in front of the ten digits.
  EXPECT_EQ(ok->mobile, "+919876543210");
  // The MPIN is handled as text throughout; as a number it would lose its leading zero.
  EXPECT_EQ(ok->mpin, "012345");
}

TEST(KotakLogin, LoginReplies) {
  // The body is parsed before the status is judged, so an HTML page sent with a 502 is reported as
  // invalid JSON with the status inside the text. After that come the status, the view token and
  // the view sid. A token that is not text counts as missing. The code is read from stCode or code
  // and the message from errMsg or message, with "unknown" and "request rejected" when there is
  // none.
  const struct {
    int status;
    const char* body;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {200, R"({"data":{"token":"vt","sid":"vs"}})", nullptr},
      {502, "<html>", "Kotak tradeApiLogin invalid JSON response (502 Bad Gateway): error decoding response body: "},
      {401, R"({"stCode":1004,"errMsg":"Invalid TOTP"})",
       "Kotak tradeApiLogin failed (401 Unauthorized): stCode=1004, message=Invalid TOTP"},
      {200, R"({"data":{"sid":"vs"},"message":"x"})",
       "Kotak tradeApiLogin missing view token (200 OK): stCode=unknown, message=x"},
      {200, R"({"data":{"token":5,"sid":"vs"}})",
       "Kotak tradeApiLogin missing view token (200 OK): stCode=unknown, message=request rejected"},
      {200, R"({"data":{"token":"vt"},"code":"77"})",
       "Kotak tradeApiLogin missing view sid (200 OK): stCode=77, message=request rejected"},
  };
  for (const auto& c : cases) {
    auto view = read_kotak_login_reply({c.status, {}, c.body});
    if (c.error == nullptr) {
      ASSERT_TRUE(view) << view.error();
      EXPECT_EQ(view->token, "vt");
      EXPECT_EQ(view->sid, "vs");
    } else {
      ASSERT_FALSE(view) << c.body;
      // Compares only as much as the expected text is long, because the JSON parser's own wording
      // follows in the invalid-JSON case.
      EXPECT_EQ(view.error().substr(0, std::string_view(c.error).size()), c.error) << view.error();
    }
  }
}

TEST(KotakLogin, ValidateReplies) {
  // A session needs just the token and the sid; bad addresses are dropped without failing the
  // login. Trailing slashes are cut, so "/" leaves nothing and the base URL is unset. An https
  // feed address is ignored. An error field in a 200 reply is a failure in itself, while an empty
  // data array is reported as a missing token.
  const struct {
    const char* body;
    const char* error;
    std::optional<std::string> base_url;
    std::optional<std::string> feed_url;
  } cases[] = {
      {R"({"data":{"token":"st","sid":"ss","baseUrl":"https://b.example/api//","feedUrl":"  wss://f.example/x "}})",
       nullptr, "https://b.example/api", "wss://f.example/x"},
      {R"({"data":{"token":"st","sid":"ss","baseUrl":"/","feedUrl":"https://f.example"}})", nullptr, {}, {}},
      {R"({"data":{"token":"st","sid":"ss","baseUrl":7,"feedUrl":""}})", nullptr, {}, {}},
      {R"({"error":"nope"})", "Kotak tradeApiValidate failed (200 OK): stCode=unknown, message=nope", {}, {}},
      {R"({"data":[]})", "Kotak tradeApiValidate missing token (200 OK): stCode=unknown, message=request rejected",
       {}, {}},
      {R"({"data":{"token":"st"},"stCode":-3})", "Kotak tradeApiValidate missing sid (200 OK): stCode=-3, message=request rejected",
       {}, {}},
      {"", "Kotak tradeApiValidate invalid JSON response (200 OK): error decoding response body: ", {}, {}},
  };
  for (const auto& c : cases) {
    auto session = read_kotak_validate_reply({200, {}, c.body});
    if (c.error == nullptr) {
      ASSERT_TRUE(session) << session.error();
      EXPECT_EQ(session->token, "st");
      EXPECT_EQ(session->sid, "ss");
      // Both sides are optional, so an address that is present but empty would not pass for an
      // absent one.
      EXPECT_EQ(session->base_url, c.base_url) << c.body;
      EXPECT_EQ(session->feed_url, c.feed_url) << c.body;
    } else {
      ASSERT_FALSE(session) << c.body;
      EXPECT_EQ(session.error().substr(0, std::string_view(c.error).size()), c.error) << session.error();
    }
  }
}

TEST(KotakLogin, ConfigLookup) {
  // The lookup takes two steps. The data center plus _broadcast_source gives a name, here Mlhsm,
  // and that name goes into the second key, e21_Mlhsm_broadcast_endpoint, which holds the address.
  // The fields may sit inside data or at the top level. A source that is a number is not turned
  // into text, so 5 finds nothing even though a matching key exists.
  const struct {
    int status;
    const char* body;
    const char* data_center;
    std::optional<std::string> expected;
  } cases[] = {
      {200, R"({"data":{"e21_broadcast_source":"Mlhsm","e21_Mlhsm_broadcast_endpoint":"wss://a/x"}})", " E21 ",
       "wss://a/x"},
      // The source key only with the data center as the broker wrote it.
      {200, R"({"E21_broadcast_source":"Mlhsm","e21_mlhsm_broadcast_endpoint":"wss://b/x"})", "E21", "wss://b/x"},
      {200, R"({"e21_broadcast_source":"m","e21_m_broadcast_endpoint":"https://c/x"})", "E21", std::nullopt},
      {200, R"({"e21_broadcast_source":5,"e21_5_broadcast_endpoint":"wss://c/x"})", "E21", std::nullopt},
      {200, R"({"e21_broadcast_source":"m"})", "E21", std::nullopt},
      {503, R"({"e21_broadcast_source":"m","e21_m_broadcast_endpoint":"wss://d/x"})", "E21", std::nullopt},
      {200, "nope", "E21", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every failure comes back as an empty result without an error text, since the login can still
    // go on with its standard feed.
    EXPECT_EQ(read_kotak_config_reply({c.status, {}, c.body}, c.data_center), c.expected) << c.body;
  }
}

class KotakLoginFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = fakes::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::move(*ca);
    auto server = fakes::FakeHttpServer::start_tls(*ca_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto proxy = fakes::ConnectProxy::start();
    ASSERT_TRUE(proxy) << proxy.error();
    proxy_ = std::move(*proxy);
    auto runtime = Runtime::create(1, 2);
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_ = std::move(*runtime);
    // Login and config lookup share one server here, and the path tells them apart.
    endpoints_.login_host = server_->base_url();
    endpoints_.config_host = server_->base_url();
    // Stands for the fallback feed. A test that finds this address in the result knows that no
    // other source supplied one.
    endpoints_.sfeed_url = "wss://standard.sfeed/apifeed";
    endpoints_.net.extra_ca_file = ca_->ca_cert_file().string();
    // Direct connections are refused, so the login can only succeed through the proxy.
    endpoints_.net.allow_direct = [] { return false; };
    credentials_ = good_credentials();
    credentials_.proxy_url = proxy_->url();
  }

  // Reads credentials_ and endpoints_ at the time of the call, so a test can change them between
  // two logins.
  Result<SessionUpdate> login() {
    return run_sync(kotak_session_login(*runtime_, endpoints_, credentials_));
  }

  std::unique_ptr<fakes::TestCa> ca_;
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<fakes::ConnectProxy> proxy_;
  // Declared after the server and the proxy, so it is shut down before them and no work outlives
  // the peers it talks to.
  std::unique_ptr<Runtime> runtime_;
  KotakEndpoints endpoints_;
  BrokerCredentials credentials_;
};

// Each step hands something to the next: the view token and sid go into the second request's
// headers, and the data center from the second reply selects the keys of the lookup. Distinct
// values at every step would expose a mix-up.
TEST_F(KotakLoginFlow, TwoStepsAndTheFeedLookup) {
  server_->script("POST", "/login/1.0/tradeApiLogin",
                  {200, {}, R"({"data":{"token":"view-token","sid":"view-sid"}})", "application/json"});
  server_->script("POST", "/login/1.0/tradeApiValidate",
                  {200, {}, R"({"data":{"token":"sess-token","sid":"sess-sid","baseUrl":"https://cis.example/","dataCenter":"E21"}})",
                   "application/json"});
  server_->script("GET", "/5config/config",
                  {200, {}, R"({"data":{"E21_broadcast_source":"Mlhsm","e21_Mlhsm_broadcast_endpoint":"wss://e21.feed/apifeed"}})",
                   "application/json"});
  auto update = login();
  ASSERT_TRUE(update) << update.error();
  // The session keeps the second step's token and sid, not the view pair. The base URL has lost
  // its final slash, and the feed address comes from the lookup.
  EXPECT_EQ(*update, (SessionUpdate{"sess-token", "sess-sid", "https://cis.example", "wss://e21.feed/apifeed",
                                    BrokerType::kotak}));

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& first = requests[0];
  EXPECT_EQ(first.header("Authorization"), "ckey");
  EXPECT_EQ(first.header("neo-fin-key"), "quillmarbek");
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  const auto body = nlohmann::json::parse(first.body);
  ASSERT_TRUE(body["totp"].is_string());
  // The code changes with the clock, so it can't be written into the test. It is taken from the
  // request itself, checked for its length, and put back to compare the rest of the body exactly,
  // key order included.
  const std::string totp = body["totp"];
  EXPECT_EQ(totp.size(), 6u);
  EXPECT_EQ(first.body, R"({"mobileNumber":"+919876543210","totp":")" + totp + R"(","ucc":"AB12C"})");

  const auto& second = requests[1];
  // The MPIN travels alone in the body; what ties this request to the first step is in the
  // headers.
  EXPECT_EQ(second.body, R"({"mpin":"012345"})");
  EXPECT_EQ(second.header("sid"), "view-sid");
  EXPECT_EQ(second.header("Auth"), "view-token");
  EXPECT_EQ(second.header("Authorization"), "ckey");
  EXPECT_EQ(second.header("neo-fin-key"), "quillmarbek");

  EXPECT_EQ(requests[2].target, "/5config/config?appVersion=2.0.0&platform=api&environment=prod");
  const auto tunnels = proxy_->requests();
  ASSERT_FALSE(tunnels.empty());
  // Every tunnel has to lead to the test server, so a request to another host would be noticed.
  for (const auto& t : tunnels) EXPECT_EQ(t.target, "127.0.0.1:" + std::to_string(server_->port()));
}

// A feed address in the validate reply is used before anything else. The data center is given too,
// to show that it doesn't trigger a lookup in that case.
TEST_F(KotakLoginFlow, FeedUrlFromTheReply) {
  server_->script("POST", "/login/1.0/tradeApiLogin",
                  {200, {}, R"({"data":{"token":"vt","sid":"vs"}})", "application/json"});
  server_->script("POST", "/login/1.0/tradeApiValidate",
                  {200, {}, R"({"data":{"token":"st","sid":"ss","feedUrl":" wss://own.feed/x ","dataCenter":"E21"}})",
                   "application/json"});
  auto own = login();
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->feed_url, "wss://own.feed/x");
  // A reply without baseUrl leaves the field unset rather than empty.
  EXPECT_EQ(own->base_url, std::nullopt);
  EXPECT_EQ(server_->requests().size(), 2u);  // no lookup
}

// The lookup is optional: a 503 there does not undo a session that has already been granted, and
// the feed falls back to the configured address.
TEST_F(KotakLoginFlow, RefusedLookupLeavesTheStandardFeed) {
  server_->script("POST", "/login/1.0/tradeApiLogin",
                  {200, {}, R"({"data":{"token":"vt","sid":"vs"}})", "application/json"});
  server_->script("POST", "/login/1.0/tradeApiValidate",
                  {200, {}, R"({"data":{"token":"st","sid":"ss","dataCenter":"E21"}})", "application/json"});
  server_->script("GET", "/5config/config", {503, {}, "busy"});
  auto standard = login();
  ASSERT_TRUE(standard) << standard.error();
  EXPECT_EQ(standard->feed_url, "wss://standard.sfeed/apifeed");
  // The third request shows that the lookup was tried before the fallback was used.
  EXPECT_EQ(server_->requests().size(), 3u);
}

// Three logins on one fixture, each stopped at a later point: at the proxy check, at the TOTP
// secret, and at the first reply.
TEST_F(KotakLoginFlow, FailuresBeforeAndBetweenTheSteps) {
  credentials_.proxy_url = "  ";
  auto no_proxy = login();
  ASSERT_FALSE(no_proxy);
  EXPECT_EQ(no_proxy.error(), kKotakProxyRequiredText);

  credentials_.proxy_url = proxy_->url();
  // These characters are not part of the base32 alphabet, so no code can be computed.
  credentials_.totp_secret = "!!";
  auto bad_totp = login();
  ASSERT_FALSE(bad_totp);
  // Covers both attempts so far; neither sent anything to the server.
  EXPECT_TRUE(server_->requests().empty());

  // Brings back the valid secret. The proxy address has to be set again because good_credentials()
  // doesn't fill it in.
  credentials_ = good_credentials();
  credentials_.proxy_url = proxy_->url();
  server_->script("POST", "/login/1.0/tradeApiLogin",
                  {200, {}, R"({"data":{"token":"vt"},"stCode":1004,"errMsg":"no sid"})", "application/json"});
  auto no_sid = login();
  ASSERT_FALSE(no_sid);
  EXPECT_EQ(no_sid.error(), "Kotak tradeApiLogin missing view sid (200 OK): stCode=1004, message=no sid");
  // The login stopped after the first step, so the MPIN was not sent without a view sid to go with
  // it.
  EXPECT_EQ(server_->requests().size(), 1u);
}

}  // namespace
}  // namespace tarvine
