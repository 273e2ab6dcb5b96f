/*
 * Runs whole browser logins against a fake broker server and a fake browser on loopback sockets.
 * Fixture tests take a free port and put it in the redirect address; the login calls the injected
 * launcher, and FakeBrowser's thread then sends prepared requests to the callback listener and
 * stores the replies. The state made by the login is read back out of the opened address, so the
 * fake can return a matching one. Replies may be read only after the browser thread is joined,
 * which the login helper does.
 */
#include "core/brokers/oauth/browser_login.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <regex>
#include <thread>

#include "core/brokers/aliceblue/aliceblue_checksum.h"
#include "core/brokers/oauth/callback_page.h"
#include "core/brokers/oauth/login_plan.h"
#include "tests/broker_mod/broker_fake.h"

namespace tarvine {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

const std::string kConnectedMessage =
    "Access token retrieved and saved to Tarvine AmiBroker Feeder. You can close this tab.";

// Port 0 lets the system choose an unused port. The acceptor closes on return, which frees the
// port for the login's own listener to bind.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

// Plays the browser: when the login opens its address, sends each request
// (built from that address) on its own connection to the callback and keeps
// the replies.
class FakeBrowser {
 public:
  using Step = std::function<std::string(const std::string& login_url)>;
  // An empty request text: connect and stay silent until the server closes.

  FakeBrowser(std::uint16_t port, std::vector<Step> steps)
      : port_(port), steps_(std::move(steps)) {}
  ~FakeBrowser() {
    if (thread_.joinable()) thread_.join();
  }

  // The returned launcher holds this object's address, so the FakeBrowser must outlive the login.
  // Requests run on their own thread, so the launcher returns at once instead of waiting for
  // replies that the login itself has to send. Call it once per object: assigning over a thread
  // that is still joinable terminates the program.
  BrowserLauncher launcher() {
    return [this](const std::string& url) -> Status {
      opened_url = url;
      thread_ = std::thread([this, url] {
        for (const auto& step : steps_) replies.push_back(send(step(url)));
      });
      return ok_status();
    };
  }

  void join() {
    if (thread_.joinable()) thread_.join();
  }

  std::string opened_url;
  std::vector<std::string> replies;

 private:
  // Reads to the end of the stream, so a reply is complete only when the server closes. The
  // end-of-stream error of a normal read is ignored, and a failed connect becomes the reply text,
  // which then shows up in the failed comparison.
  std::string send(const std::string& request) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ec);
    if (ec) return "connect failed: " + ec.message();
    if (!request.empty()) asio::write(socket, asio::buffer(request), ec);
    std::string reply;
    asio::read(socket, asio::dynamic_buffer(reply), ec);  // until the server closes
    return reply;
  }

  std::uint16_t port_;
  std::vector<Step> steps_;
  std::thread thread_;
};

// Accepts state= and state%3D, since Zerodha's address carries the state encoded inside
// redirect_params. Yields an empty string when the address holds no state, as with Dhan.
std::string state_of(const std::string& url) {
  std::smatch m;
  const std::regex re("state(=|%3D)([0-9a-f]{32})");
  return std::regex_search(url, m, re) ? m[2].str() : std::string();
}

// Delays building the request until the login's address is known. Only the first {state} is
// replaced, and 7 is the length of that placeholder; a template without it is sent unchanged,
// which suits the wrong-state cases.
FakeBrowser::Step get(std::string target_template) {
  // "{state}" in the template becomes the login's state.
  return [t = std::move(target_template)](const std::string& url) {
    std::string target = t;
    const auto at = target.find("{state}");
    if (at != std::string::npos) target.replace(at, 7, state_of(url));
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  };
}

FakeBrowser::Step raw(std::string text) {
  return [t = std::move(text)](const std::string&) { return t; };
}

class BrowserLogin : public testing_support::BrokerFake {
 protected:
  void SetUp() override {
    BrokerFake::SetUp();
    port = free_port();
  }

  // These values are wrapped in blanks, while the expected addresses and headers hold APP-1, APPID
  // and SECRET without them, so the tests also fail if the login stops trimming.
  BrokerCredentials creds(BrokerType broker) const {
    auto c = default_broker_credentials(broker);
    c.api_key = " APP-1 ";
    c.api_secret = " SECRET ";
    c.oauth_app_id = " APPID ";
    c.redirect_uri = " http://127.0.0.1:" + std::to_string(port) + "/callback ";
    return c;
  }

  // Runs one login to its end, then joins the browser so that its replies are complete before the
  // caller looks at them. The 200 ms read limit keeps a silent connection from using up much of
  // the 20 s allowed for the login.
  Result<std::string> login(const BrokerCredentials& c, FakeBrowser& browser,
                            std::chrono::milliseconds limit = std::chrono::seconds(20),
                            std::chrono::milliseconds read_limit = std::chrono::milliseconds(200)) {
    BrowserLoginOptions options;
    options.launcher = browser.launcher();
    options.time_limit = limit;
    options.connection_read_limit = read_limit;
    auto result = run_sync(run_browser_oauth_login(*runtime, endpoints, c, options));
    browser.join();
    return result;
  }

  std::string redirect() const { return "http://127.0.0.1:" + std::to_string(port) + "/callback"; }

  std::uint16_t port = 0;
};

// Makes four connections in order: the favicon and the bare path are answered without ending the
// login, the silent one is dropped by the read limit, and the last brings the code. Fyers prefers
// auth_code to code, hence AC1 in the exchange body.
TEST_F(BrowserLogin, FyersEndToEnd) {
  reply("POST", "/api/v3/validate-authcode", 200, R"({"s":"ok","access_token":"fyers-token"})");
  FakeBrowser browser(port, {get("/favicon.ico"), get("/"), raw(""),
                             get("/callback?code=other&auth_code=AC1&state={state}")});
  auto token = login(creds(BrokerType::fyers), browser);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "fyers-token");

  const std::string state = state_of(browser.opened_url);
  ASSERT_EQ(state.size(), 32u);
  EXPECT_EQ(browser.opened_url,
            server->base_url() +
                "/api/v3/generate-authcode?client_id=APP-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                std::to_string(port) + "%2Fcallback&response_type=code&state=" + state);

  ASSERT_EQ(browser.replies.size(), 4u);
  EXPECT_EQ(browser.replies[0], kFaviconNotFoundResponse);
  EXPECT_EQ(browser.replies[1],
            oauth_callback_response("400 Bad Request", "Missing Authorization Code",
                                    "No authorization code found in callback URL.", false));
  EXPECT_EQ(browser.replies[2], "");  // a silent connection is closed and the login goes on
  EXPECT_EQ(browser.replies[3],
            oauth_callback_response("200 OK", "FYERS Connected", kConnectedMessage, true));

  const auto r = server->requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].body.find(R"("code":"AC1")"), std::string::npos) << r[0].body;
}

// The state goes out nested, as redirect_params=state%3D..., but comes back as an ordinary state
// parameter. The callback arrives at /elsewhere although the redirect address names /callback, and
// the status is matched without regard to case.
TEST_F(BrowserLogin, ZerodhaStateRidesInRedirectParamsAndThePathIsNotChecked) {
  reply("POST", "/session/token", 200, R"({"status":"success","data":{"access_token":"kite-at"}})");
  FakeBrowser browser(port, {get("/elsewhere?status=SUCCESS&request_token=RT&state={state}")});
  auto token = login(creds(BrokerType::zerodha), browser);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "kite-at");
  const std::string state = state_of(browser.opened_url);
  EXPECT_EQ(
      browser.opened_url,
      server->base_url() + "/connect/login?v=3&api_key=APP-1&redirect_params=state%3D" + state);
  EXPECT_EQ(browser.replies.at(0),
            oauth_callback_response("200 OK", "Zerodha Connected", kConnectedMessage, true));
}

// Dhan needs a broker call before the browser opens: consent-7 from the first reply becomes part
// of the opened address. That address carries no state, so the callback is accepted without one
// and its tokenId buys the token in the second request.
TEST_F(BrowserLogin, DhanConsentThenCallbackWithoutState) {
  reply("POST", "/app/generate-consent", 200, R"({"consentAppId":"consent-7"})");
  reply("GET", "/app/consumeApp-consent", 200, R"({"accessToken":"dhan-token"})");
  FakeBrowser browser(port, {get("/callback?tokenId=TID")});
  auto token = login(creds(BrokerType::dhan), browser);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "dhan-token");
  EXPECT_EQ(browser.opened_url,
            server->base_url() + "/login/consentApp-login?consentAppId=consent-7");
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].target, "/app/generate-consent?client_id=APP-1");
  EXPECT_EQ(r[0].header("app_id"), "APPID");
  EXPECT_EQ(r[0].header("app_secret"), "SECRET");
  EXPECT_EQ(r[1].target, "/app/consumeApp-consent?tokenId=TID");
}

// Each target ends the login with one page and one error. Broker text is form-decoded, so
// User+%3Ccancelled%3E becomes User <cancelled> in the error, while the page builder escapes it
// for HTML. The cases share one port, so each login must release its listener before the next can
// bind.
TEST_F(BrowserLogin, CallbacksThatEndTheLogin) {
  struct Case {
    BrokerType broker;
    std::string target;
    std::string error, status, title, message;
  };
  const Case cases[] = {
      {BrokerType::upstox, "/callback?code=C&state=wrong", "OAuth state mismatch",
       "400 Bad Request", "Invalid OAuth State",
       "State mismatch detected. Please retry login from Tarvine Feeder."},
      {BrokerType::upstox, "/callback?code=C", "OAuth state mismatch", "400 Bad Request",
       "Invalid OAuth State", "State mismatch detected. Please retry login from Tarvine Feeder."},
      {BrokerType::fyers, "/callback?error=access_denied&error_description=User+%3Ccancelled%3E",
       "OAuth error from broker: User <cancelled>", "400 Bad Request", "Broker Login Failed",
       "Broker returned error: User <cancelled>"},
      {BrokerType::zerodha, "/callback?status=cancelled&request_token=x&state={state}",
       "Zerodha OAuth status=cancelled", "400 Bad Request", "Zerodha Login Cancelled",
       "Zerodha returned status: cancelled"},
      {BrokerType::upstox, "/callback?code=bad&state={state}",
       R"(Upstox token exchange failed (400 Bad Request): {"error":"invalid"})",
       "500 Internal Server Error", "Token Exchange Failed",
       R"(Upstox token exchange failed (400 Bad Request): {"error":"invalid"})"},
  };
  // Only the last case passes the checks that come before the exchange, so it alone reaches this
  // refusal; its page is therefore a 500, not a 400.
  reply("POST", "/v2/login/authorization/token", 400, R"({"error":"invalid"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    FakeBrowser browser(port, {get(c.target)});
    auto token = login(creds(c.broker), browser);
    ASSERT_FALSE(token.ok()) << *token;
    EXPECT_EQ(token.error(), c.error);
    ASSERT_EQ(browser.replies.size(), 1u);
    EXPECT_EQ(browser.replies[0], oauth_callback_response(c.status, c.title, c.message, false));
  }
}

// The configured user AB123 differs from OTHER9 in the callback. The comparison applies because
// the app code has a field of its own here, APPID from creds().
TEST_F(BrowserLogin, AliceBlueCallbackForAnotherAccountIsRefused) {
  FakeBrowser browser(port, {get("/callback?authCode=AC&userId=OTHER9")});
  auto c = creds(BrokerType::aliceblue);
  c.api_key = "AB123";
  auto token = login(c, browser);
  ASSERT_FALSE(token.ok());
  EXPECT_NE(token.error().find("different account"), std::string::npos) << token.error();
  EXPECT_EQ(browser.opened_url, server->base_url() + "/?appcode=APPID");
  EXPECT_TRUE(server->requests().empty());  // no exchange for the foreign account
}

// The callback's +AB123+ decodes to AB123 with a blank on each side and is trimmed before it
// enters the checksum. The first login is refused before its launcher runs, so that browser's
// thread never starts and joining it does nothing.
TEST_F(BrowserLogin, AliceBlueCallbackUserIdFillsAnEmptyOne) {
  reply("POST", "/open-api/od/v1/vendor/getUserDetails", 200, R"({"stat":"Ok","userSession":"s"})");
  FakeBrowser browser(port, {get("/callback?authCode=AC&userId=+AB123+")});
  auto c = creds(BrokerType::aliceblue);
  c.api_key = "";
  c.oauth_app_id = "";
  // Without an app id the app code is the API key, which is empty: refused before the browser.
  auto refused = login(c, browser);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "AliceBlue App Code is required before connecting via browser.");

  c.oauth_app_id = "APP";
  FakeBrowser second(port, {get("/callback?authCode=AC&userId=+AB123+")});
  auto token = login(c, second);
  ASSERT_TRUE(token.ok()) << token.error();
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].body.find(aliceblue_checksum("AB123", "AC", "SECRET")), std::string::npos);
}

// Any local program (or a browser's odd request) can reach the listener: a
// request that is no callback gets 400 and the real callback still lands.
TEST_F(BrowserLogin, UnreadableTargetsGet400AndTheLoginWaitsForTheCallback) {
  reply("POST", "/api/v3/validate-authcode", 200, R"({"s":"ok","access_token":"fyers-token"})");
  // Holds targets that are not a path, such as x, * and the absolute form even with the listener's
  // own port, and paths with control bytes. One literal is split after \x01 because the hex escape
  // would otherwise swallow the following b, a and c as digits.
  const std::vector<std::string> bad = {
      "GET x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET http://x/ HTTP/1.1\r\n\r\n",
      "GET http://127.0.0.1:" + std::to_string(port) + "/callback?auth_code=EVIL HTTP/1.1\r\n\r\n",
      "GET /call\x01" "back?auth_code=EVIL HTTP/1.1\r\n\r\n",
      "GET /callback?auth_code=EVIL\x7f HTTP/1.1\r\n\r\n",
      "CONNECT 127.0.0.1:443 HTTP/1.1\r\n\r\n",
      "GET [::1] HTTP/1.1\r\n\r\n",
  };
  std::vector<FakeBrowser::Step> steps;
  for (const auto& request : bad) steps.push_back(raw(request));
  steps.push_back(get("/callback?auth_code=AC1&state={state}"));
  FakeBrowser browser(port, steps);
  auto token = login(creds(BrokerType::fyers), browser);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "fyers-token");
  ASSERT_EQ(browser.replies.size(), bad.size() + 1);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(browser.replies[i], kBadRequestResponse) << bad[i];
  }
  EXPECT_EQ(browser.replies.back(),
            oauth_callback_response("200 OK", "FYERS Connected", kConnectedMessage, true));
  const auto r = server->requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].body.find(R"("code":"AC1")"), std::string::npos) << r[0].body;
}

// After 300 ms the login has to close the open socket as well as return, or browser.join() would
// block on its read. The 180 seconds in the message are fixed text and do not follow the limit
// given here.
TEST_F(BrowserLogin, SilentConnectionCannotHoldItPastTheDeadline) {
  // The connection's own read limit is far away: only the login's deadline ends the wait.
  FakeBrowser browser(port, {raw("")});
  auto token = login(creds(BrokerType::fyers), browser, std::chrono::milliseconds(300),
                     std::chrono::hours(1));
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "OAuth login timed out after 180 seconds.");
}

TEST_F(BrowserLogin, NoBrowserAtAllTimesOut) {
  FakeBrowser browser(port, {});
  auto token = login(creds(BrokerType::upstox), browser, std::chrono::milliseconds(200));
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "OAuth login timed out after 180 seconds.");
}

// The order of the cases shows which check comes first: a busy port is reported before the refused
// broker, and so is a blank API key. The final case keeps the Kotak broker type, so the key
// message there proves the second half.
TEST_F(BrowserLogin, FailuresBeforeTheBrowser) {
  BrowserLoginOptions options;
  options.launcher = [](const std::string&) -> Status { return fail("no browser here"); };
  auto c = creds(BrokerType::fyers);
  auto no_browser = run_sync(run_browser_oauth_login(*runtime, endpoints, c, options));
  ASSERT_FALSE(no_browser.ok());
  EXPECT_EQ(no_browser.error(), "Failed to open browser for OAuth login: no browser here");

  // The busy port is reported first, even for a broker that would be refused.
  asio::io_context io;
  tcp::acceptor busy(io, tcp::endpoint(asio::ip::address_v4::loopback(), port));
  c.broker_type = BrokerType::kotak;
  auto bind = run_sync(run_browser_oauth_login(*runtime, endpoints, c, options));
  ASSERT_FALSE(bind.ok());
  EXPECT_TRUE(bind.error().starts_with(
      "Failed to bind local OAuth callback on 127.0.0.1:" + std::to_string(port) + ": "))
      << bind.error();
  // Without this close the next login would stop at the bind error again.
  busy.close();

  auto refused = run_sync(run_browser_oauth_login(*runtime, endpoints, c, options));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Kotak Neo uses TOTP login rather than browser OAuth redirect");
  c.api_key = " ";
  auto no_key = run_sync(run_browser_oauth_login(*runtime, endpoints, c, options));
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error(), "API Key / App ID is required before connecting.");
}

// Without an explicit port the scheme decides: http gives 80, https 443, and an unknown one such
// as myapp falls back to 19528. The host is compared without regard to case but the address is
// kept as written. The IPv6 loopback [::1] is refused, because the host must be localhost or
// 127.0.0.1.
TEST(ResolveRedirect, PortsHostsAndErrors) {
  struct Case {
    std::string uri;
    bool ok;
    std::string address_or_error;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"", true, "http://127.0.0.1:19528/callback", 19528},
      {"  \t", true, "http://127.0.0.1:19528/callback", 19528},
      {"http://localhost/callback", true, "http://localhost/callback", 80},
      {"https://127.0.0.1/cb", true, "https://127.0.0.1/cb", 443},
      {"http://LOCALHOST:5000/x", true, "http://LOCALHOST:5000/x", 5000},
      {"myapp://127.0.0.1/cb", true, "myapp://127.0.0.1/cb", 19528},
      {"http://[::1]:5000/cb", false,
       "Desktop OAuth callback requires a localhost/127.0.0.1 Redirect URI (got "
       "'http://[::1]:5000/cb')",
       0},
      {"https://example.com/cb", false,
       "Desktop OAuth callback requires a localhost/127.0.0.1 Redirect URI (got "
       "'https://example.com/cb')",
       0},
  };
  for (const auto& c : cases) {
    auto creds = default_broker_credentials(BrokerType::fyers);
    creds.redirect_uri = c.uri;
    auto r = resolve_redirect(creds);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << c.uri << ": " << r.error();
      EXPECT_EQ(r->address, c.address_or_error);
      EXPECT_EQ(r->port, c.port);
    } else {
      ASSERT_FALSE(r.ok()) << c.uri;
      EXPECT_EQ(r.error(), c.address_or_error);
    }
  }
  auto creds = default_broker_credentials(BrokerType::fyers);
  creds.redirect_uri = "not a url";
  auto bad = resolve_redirect(creds);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("Invalid Redirect URI 'not a url': ")) << bad.error();
}

// 32 hex digits hold 128 bits, so two random values matching by chance is not a practical concern.
// state_of() depends on this exact form and would miss uppercase digits.
TEST(RandomOauthState, ThirtyTwoHexDigitsThatDiffer) {
  auto a = random_oauth_state();
  auto b = random_oauth_state();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace tarvine
