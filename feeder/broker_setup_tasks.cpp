/*
 * Runs one broker operation per task and reports to the rest of the program through the channels
 * in `inputs`, without touching the application's state. An operation's failure comes back as a
 * Result and ends as a log line and a failed BrokerActionResult, so the waiting side hears of it
 * just as it does of a success. One entry point picks the task by kind.
 */
#include "feeder/broker_setup_tasks.h"

#include <fmt/format.h>

#include "feeder/app.h"

namespace tarvine {

namespace {

// The result is sent before the repaint is asked for, so the frame that follows can find it in the
// channel. The repaint callback may be unset.
void finish(const BrokerActionStart& inputs, BrokerAction kind, bool ok, std::string message) {
  inputs.results.send(BrokerActionResult{kind, ok, std::move(message)});
  if (inputs.repaint) inputs.repaint();
}

// A test against hosts moved by endpoints.json proves nothing about the
// broker's own: its result says so.
std::string with_notice(std::string message, const std::optional<std::string>& notice) {
  if (notice) message += "\n" + *notice;
  return message;
}

}  // namespace

// Both arguments are taken by value: they live in the coroutine's frame and stay valid while the
// operation is awaited.
boost::asio::awaitable<void> connection_test_task(BrokerActionStart inputs, BrokerOperations ops) {
  const std::string_view name = broker_display(inputs.credentials.broker_type);
  inputs.log.send(fmt::format("Testing connection to {}...", name));
  // Named first: g++ 12 destroys temporaries inside a co_await twice.
  auto pending = ops.test_connection(inputs.credentials);
  Result<std::string> outcome = co_await std::move(pending);
  if (outcome) {
    // Logged before the text is moved into the result below. The log gets the bare outcome; the
    // endpoints notice goes to the result alone.
    inputs.log.send(fmt::format("[SUCCESS] {}", *outcome));
    finish(inputs, BrokerAction::ConnectionTest, true,
           with_notice(std::move(*outcome), ops.endpoints_notice));
  } else {
    std::string message = fmt::format("Connection test failed: {}", outcome.error());
    inputs.log.send(fmt::format("[ERROR] {}", message));
    finish(inputs, BrokerAction::ConnectionTest, false,
           with_notice(std::move(message), ops.endpoints_notice));
  }
}

boost::asio::awaitable<void> totp_session_task(BrokerActionStart inputs, BrokerOperations ops) {
  const std::string_view name = broker_display(inputs.credentials.broker_type);
  inputs.log.send(fmt::format("Generating {} session via headless TOTP...", name));
  // Named first: g++ 12 destroys temporaries inside a co_await twice.
  auto pending = ops.totp_login(inputs.credentials);
  Result<SessionUpdate> outcome = co_await std::move(pending);
  if (outcome) {
    // The token's length is read here because the whole session is moved into its channel below.
    // Messages carry the length and not the token.
    std::string message = fmt::format("Generated fresh {} session (Token: {} chars).", name,
                                      outcome->access_token.size());
    inputs.log.send(fmt::format("[SUCCESS] {}", message));
    // Sent ahead of the result, so a reported success has its session already queued. A failed
    // login sends no session and leaves the stored credentials as they were.
    inputs.sessions.send(std::move(*outcome));
    finish(inputs, BrokerAction::TotpSession, true, std::move(message));
  } else {
    std::string message = fmt::format("TOTP session generation failed: {}", outcome.error());
    inputs.log.send(fmt::format("[ERROR] {}", message));
    finish(inputs, BrokerAction::TotpSession, false, std::move(message));
  }
}

boost::asio::awaitable<void> oauth_login_task(BrokerActionStart inputs, BrokerOperations ops) {
  const std::string_view name = broker_display(inputs.credentials.broker_type);
  inputs.log.send(fmt::format("Opening {} OAuth login in browser (listening on {})...", name,
                              inputs.credentials.redirect_uri));
  // Named first: g++ 12 destroys temporaries inside a co_await twice.
  auto pending = ops.oauth_login(inputs.credentials);
  Result<std::string> outcome = co_await std::move(pending);
  if (outcome) {
    std::string message =
        fmt::format("{} OAuth connected; Access Token saved ({} chars).", name, outcome->size());
    inputs.log.send(fmt::format("[SUCCESS] {}", message));
    // This operation yields only a token, so just the token and its broker are filled in.
    // FeederApp::apply_session keeps the stored sid and URLs where an update brings none.
    SessionUpdate session;
    session.access_token = std::move(*outcome);
    session.broker = inputs.credentials.broker_type;
    inputs.sessions.send(std::move(session));
    finish(inputs, BrokerAction::OAuthLogin, true, std::move(message));
  } else {
    std::string message = fmt::format("{} OAuth login failed: {}", name, outcome.error());
    inputs.log.send(fmt::format("[ERROR] {}", message));
    finish(inputs, BrokerAction::OAuthLogin, false, std::move(message));
  }
}

boost::asio::awaitable<void> broker_setup_task(BrokerActionStart inputs, BrokerOperations ops) {
  // The kind is read before `inputs` is moved into the chosen task. Each task is a named local for
  // the reason given above for the operations.
  switch (inputs.kind) {
    case BrokerAction::ConnectionTest:
    {
      auto task = connection_test_task(std::move(inputs), std::move(ops));
      co_await std::move(task);
      break;
    }
    case BrokerAction::TotpSession:
    {
      auto task = totp_session_task(std::move(inputs), std::move(ops));
      co_await std::move(task);
      break;
    }
    case BrokerAction::OAuthLogin:
    {
      auto task = oauth_login_task(std::move(inputs), std::move(ops));
      co_await std::move(task);
      break;
    }
  }
}

}  // namespace tarvine
