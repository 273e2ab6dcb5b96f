/*
 * Runs one browser login from start to finish as a coroutine. It settles the redirect address,
 * opens the listener, makes the state value and checks the credentials before the browser is
 * launched, so those failures end the login without a page being opened. The listener then passes
 * callbacks to a handler, which lets decide_callback judge them and exchanges the code for a token
 * when told to. The redirect address and the state are shared by the login address and the later
 * callback handling, so both sides must use the same values.
 */
#include "core/brokers/oauth/browser_login.h"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include "core/brokers/mod/broker_http_client.h"
#include "core/brokers/oauth/callback_rules.h"
#include "core/brokers/oauth/callback_server.h"
#include "core/brokers/oauth/login_plan.h"
#include "core/brokers/oauth/token_exchange.h"
#include "core/runtime/runtime.h"

namespace tarvine {
namespace asio = boost::asio;

namespace {

asio::awaitable<Result<std::string>> dhan_consent(Runtime& runtime,
                                                  const BrokerEndpoints& endpoints,
                                                  const BrokerCredentials& c) {
  auto client = plain_http_client(kDhanConsentTimeoutSecs);
  if (!client) co_return std::move(client).take_error();
  auto response = co_await client->send(runtime, dhan_consent_request(c, endpoints));
  if (!response) co_return std::move(response).take_error();
  co_return read_dhan_consent_reply(*response);
}

}  // namespace

// The credentials and options are copied into the coroutine, but runtime and endpoints are
// references: the caller must keep both alive until the login has finished.
asio::awaitable<Result<std::string>> run_browser_oauth_login(Runtime& runtime,
                                                             const BrokerEndpoints& endpoints,
                                                             BrokerCredentials credentials,
                                                             BrowserLoginOptions options) {
  auto redirect = resolve_redirect(credentials);
  if (!redirect) co_return std::move(redirect).take_error();

  // Binding comes before the launch, so a quick redirect finds the port open, and a port that
  // can't be bound is reported before the user sees a login page.
  auto listener = CallbackListener::bind(co_await asio::this_coro::executor, redirect->port);
  if (!listener) co_return std::move(listener).take_error();

  auto state = random_oauth_state();
  if (!state) co_return std::move(state).take_error();

  if (auto ok = check_login_credentials(credentials); !ok) co_return std::move(ok).take_error();
  // Stays empty for brokers other than Dhan. Dhan's login address needs an id that must first be
  // fetched over the network, so this waits until the credentials have passed their check.
  std::string consent_id;
  if (credentials.broker_type == BrokerType::dhan) {
    auto consent = co_await dhan_consent(runtime, endpoints, credentials);
    if (!consent) co_return std::move(consent).take_error();
    consent_id = std::move(*consent);
  }
  const std::string address =
      login_address(credentials, *state, redirect->address, consent_id, endpoints);

  // The launcher may block (the shell on Windows): keep it off the io threads.
  // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
  auto open_browser = [launcher = options.launcher, address]() -> Status {
    return launcher(address);
  };
  auto launched = co_await runtime.run_blocking(std::move(open_browser));
  if (!launched) {
    co_return fail(fmt::format("Failed to open browser for OAuth login: {}", launched.error()));
  }
  // Counted from after the launch, so a slow browser start does not eat into the user's time.
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;

  // Captures by reference, so the credentials, state and redirect must outlive every call. They
  // live in this coroutine's frame, which remains while serve is awaited. The handler is a named
  // local because its own coroutines reach the captures through the lambda object.
  const CallbackHandler handler =
      [&](const CallbackParams& params) -> asio::awaitable<CallbackAnswer> {
    CallbackDecision decision = decide_callback(credentials, params, *state);
    switch (decision.action) {
      case CallbackDecision::Action::keep_listening:
        // No result beside the page means the login is still undecided.
        co_return CallbackAnswer{std::move(decision.page), std::nullopt};
      case CallbackDecision::Action::fail:
        co_return CallbackAnswer{std::move(decision.page), fail(std::move(decision.error))};
      case CallbackDecision::Action::exchange:
        break;
    }
    // Uses the credentials from the decision, not the outer ones, since decide_callback may have
    // put in the user id from the callback. They are set only for the exchange action.
    auto token = co_await exchange_oauth_code(runtime, endpoints, *decision.exchange_credentials,
                                              std::move(decision.code), redirect->address);
    if (!token) {
      // The page text is made before the token result is moved away, because it reads the error
      // held there.
      std::string page = exchange_failed_page(token.error());
      co_return CallbackAnswer{std::move(page), std::move(token)};
    }
    co_return CallbackAnswer{connected_page(credentials.broker_type), std::move(token)};
  };
  co_return co_await listener->serve(deadline, options.connection_read_limit, handler);
}

}  // namespace tarvine
