// The Broker Setup tasks with fake broker operations: their log lines, the
// session hand-over and the result, in order.
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "feeder/broker_setup_tasks.h"

namespace tarvine::test {
namespace {

// Runs the Broker Setup task to its end with fake broker operations and checks the messages it
// sends. run_task() creates the log, session and result channels, gives the sending ends to the
// task and gathers what arrives in Outputs. fake_ops() decides whether the operations succeed or
// fail. A run logs an opening line, awaits the operation for its kind and reports the outcome as a
// second log line and a result, plus a session when a login succeeded. The result has to be sent
// before the repaint is requested, or the window would redraw without it.
struct Outputs {
  std::vector<std::string> log;
  std::vector<SessionUpdate> sessions;
  std::vector<BrokerActionResult> results;
  int repaints = 0;
  // What had been sent when the repaint was asked for.
  std::size_t results_at_repaint = 0;
};

// Plays the window's side for one task. The repaint callback borrows local variables by reference,
// which holds because run_sync() returns only when the task is done.
Outputs run_task(BrokerAction kind, BrokerCredentials credentials, BrokerOperations ops) {
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto [session_tx, session_rx] = make_channel<SessionUpdate>();
  auto [result_tx, result_rx] = make_channel<BrokerActionResult>();
  Outputs out;
  // The last field is the repaint callback, filled in next.
  BrokerActionStart start{kind, std::move(credentials), log_tx, session_tx, result_tx, {}};
  // Empties the channels at the moment of the repaint request, as a window drawing its next frame
  // would.
  start.repaint = [&out, &result_rx, &session_rx] {
    ++out.repaints;
    while (auto s = session_rx.try_recv()) out.sessions.push_back(std::move(*s));
    while (auto r = result_rx.try_recv()) out.results.push_back(std::move(*r));
    // Counted after draining, so a result sent too late leaves 0 here even though the final drain
    // below still collects it.
    out.results_at_repaint = out.results.size();
  };
  run_sync(broker_setup_task(std::move(start), std::move(ops)));
  while (auto line = log_rx.try_recv()) out.log.push_back(std::move(*line));
  while (auto s = session_rx.try_recv()) out.sessions.push_back(std::move(*s));
  while (auto r = result_rx.try_recv()) out.results.push_back(std::move(*r));
  return out;
}

// One switch makes all three operations succeed or fail. Each lambda is a coroutine that reads
// succeed from its closure, so the BrokerOperations object must live until the coroutine has
// finished. The credentials are taken by value, which keeps them valid across a suspension.
BrokerOperations fake_ops(bool succeed) {
  BrokerOperations ops;
  ops.test_connection = [succeed](BrokerCredentials) -> boost::asio::awaitable<Result<std::string>> {
    if (succeed) co_return std::string("Connected to DhanHQ as Test User");
    co_return fail("DhanHQ profile request failed: HTTP 401");
  };
  ops.totp_login = [succeed](BrokerCredentials c) -> boost::asio::awaitable<Result<SessionUpdate>> {
    if (!succeed) co_return fail("mStock login step 1 failed");
    SessionUpdate s;
    // Three ASCII letters and one three-byte character: the expected "Token: 6 chars" pins a count
    // of bytes.
    s.access_token = "tok\xE2\x82\xAC";  // 6 bytes, 4 characters
    s.session_sid = "sid";
    // Taken from the credentials, so SessionContents can tell that the right broker's credentials
    // reached the login.
    s.broker = c.broker_type;
    co_return s;
  };
  // OAuth yields only a token, so the task has to build the SessionUpdate around it.
  ops.oauth_login = [succeed](BrokerCredentials) -> boost::asio::awaitable<Result<std::string>> {
    if (!succeed) co_return fail("OAuth login timed out after 180 seconds.");
    co_return std::string("abcdefgh");
  };
  return ops;
}

BrokerCredentials credentials(BrokerType broker) {
  BrokerCredentials c = default_broker_credentials(broker);
  c.redirect_uri = "http://127.0.0.1:5000/cb";  // shown exactly as stored
  return c;
}

// Each case fixes both log lines in order. The second is the result message behind "[SUCCESS] " or
// "[ERROR] ", so the log and the window tell the same story. A failure puts the action's own
// prefix ahead of the operation's error text.
TEST(BrokerSetupTasks, LinesSessionsAndResults) {
  struct Case {
    const char* name;
    BrokerAction kind;
    BrokerType broker;
    bool ok;
    std::vector<std::string> log;
    // Whether a session must be sent: a connection test sends none even when it succeeds, and
    // neither does a failed login.
    bool session;
    std::string message;
  };
  // The success texts give the token's length and never the token itself: "abcdefgh" becomes "8
  // chars".
  const Case cases[] = {
      {"test ok", BrokerAction::ConnectionTest, BrokerType::dhan, true,
       {"Testing connection to DhanHQ...", "[SUCCESS] Connected to DhanHQ as Test User"}, false,
       "Connected to DhanHQ as Test User"},
      {"test fails", BrokerAction::ConnectionTest, BrokerType::dhan, false,
       {"Testing connection to DhanHQ...",
        "[ERROR] Connection test failed: DhanHQ profile request failed: HTTP 401"},
       false, "Connection test failed: DhanHQ profile request failed: HTTP 401"},
      {"totp ok", BrokerAction::TotpSession, BrokerType::mstock, true,
       {"Generating mStock session via headless TOTP...",
        "[SUCCESS] Generated fresh mStock session (Token: 6 chars)."},
       true, "Generated fresh mStock session (Token: 6 chars)."},
      {"totp fails", BrokerAction::TotpSession, BrokerType::mstock, false,
       {"Generating mStock session via headless TOTP...",
        "[ERROR] TOTP session generation failed: mStock login step 1 failed"},
       false, "TOTP session generation failed: mStock login step 1 failed"},
      {"oauth ok", BrokerAction::OAuthLogin, BrokerType::upstox, true,
       {"Opening Upstox OAuth login in browser (listening on http://127.0.0.1:5000/cb)...",
        "[SUCCESS] Upstox OAuth connected; Access Token saved (8 chars)."},
       true, "Upstox OAuth connected; Access Token saved (8 chars)."},
      {"oauth fails", BrokerAction::OAuthLogin, BrokerType::zerodha, false,
       {"Opening Zerodha OAuth login in browser (listening on http://127.0.0.1:5000/cb)...",
        "[ERROR] Zerodha OAuth login failed: OAuth login timed out after 180 seconds."},
       false, "Zerodha OAuth login failed: OAuth login timed out after 180 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outputs out = run_task(c.kind, credentials(c.broker), fake_ops(c.ok));
    EXPECT_EQ(out.log, c.log);
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0], (BrokerActionResult{c.kind, c.ok, c.message}));
    // Exactly one repaint on success and on failure alike, or a failed action could stay undrawn.
    EXPECT_EQ(out.repaints, 1);
    EXPECT_EQ(out.results_at_repaint, 1u);  // the result went out before the repaint
    ASSERT_EQ(out.sessions.size(), c.session ? 1u : 0u);
  }
}

// A test against hosts moved by endpoints.json says so under its result;
// the log line keeps the outcome alone (the notice was logged at start-up).
TEST(BrokerSetupTasks, ConnectionTestResultNamesMovedHosts) {
  // The task gets this text ready-made in the operations and appends it unchanged.
  const std::string notice = "Broker hosts changed by /d/endpoints.json: https://api.dhan.co -> http://127.0.0.1:4010";
  for (const bool ok : {true, false}) {
    BrokerOperations ops = fake_ops(ok);
    ops.endpoints_notice = notice;
    // Passed as a copy, because the login run below uses the same operations again.
    const Outputs out = run_task(BrokerAction::ConnectionTest, credentials(BrokerType::dhan), ops);
    const std::string outcome = ok ? "Connected to DhanHQ as Test User"
                                   : "Connection test failed: DhanHQ profile request failed: HTTP 401";
    ASSERT_EQ(out.results.size(), 1u);
    // The notice is a second line after the full outcome, so a failure keeps its "Connection test
    // failed: " prefix in front.
    EXPECT_EQ(out.results[0].message, outcome + "\n" + notice);
    ASSERT_EQ(out.log.size(), 2u);
    EXPECT_EQ(out.log[1], (ok ? "[SUCCESS] " : "[ERROR] ") + outcome);

    // Other actions carry no notice.
    const Outputs login = run_task(BrokerAction::OAuthLogin, credentials(BrokerType::upstox), ops);
    ASSERT_EQ(login.results.size(), 1u);
    EXPECT_EQ(login.results[0].message.find(notice), std::string::npos);
  }
}

// The two logins reach a SessionUpdate by different routes. TOTP passes on the one its operation
// returned, while OAuth wraps a bare token and takes the broker from the credentials.
TEST(BrokerSetupTasks, SessionContents) {
  const Outputs totp = run_task(BrokerAction::TotpSession, credentials(BrokerType::kotak),
                                fake_ops(true));
  ASSERT_EQ(totp.sessions.size(), 1u);
  EXPECT_EQ(totp.sessions[0].session_sid, "sid");  // handed over unchanged
  EXPECT_EQ(totp.sessions[0].broker, BrokerType::kotak);

  const Outputs oauth = run_task(BrokerAction::OAuthLogin, credentials(BrokerType::fyers),
                                 fake_ops(true));
  ASSERT_EQ(oauth.sessions.size(), 1u);
  // The three fields OAuth knows nothing about stay nullopt, which makes the app keep the values
  // it has stored for them.
  EXPECT_EQ(oauth.sessions[0], (SessionUpdate{"abcdefgh", std::nullopt, std::nullopt,
                                              std::nullopt, BrokerType::fyers}));
}

// The receivers of results and sessions are destroyed before the task runs, so its sends have no
// taker, and it must still finish normally. The log receiver is kept to show that the task did
// start.
TEST(BrokerSetupTasks, AGoneWindowIsNoFault) {
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto [session_tx, session_rx] = make_channel<SessionUpdate>();
  auto [result_tx, result_rx] = make_channel<BrokerActionResult>();
  { auto gone = std::move(result_rx); }
  { auto gone = std::move(session_rx); }
  // No repaint callback is set either, and the task has to finish without one.
  BrokerActionStart start{BrokerAction::TotpSession, credentials(BrokerType::dhan), log_tx,
                          session_tx, result_tx, {}};
  run_sync(broker_setup_task(std::move(start), fake_ops(true)));
  EXPECT_EQ(log_rx.try_recv(), "Generating DhanHQ session via headless TOTP...");
}

}  // namespace
}  // namespace tarvine::test
