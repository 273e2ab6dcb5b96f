/*
 * Runs a broker's TOTP login from credentials to session. The broker type picks the path: DhanHQ
 * needs one request, mStock two in sequence, and Kotak is handed to its own login. In the DhanHQ
 * and mStock paths each step starts only if the one before succeeded, and the first error ends the
 * login. Whatever a path returns goes through the masking step before the caller sees it.
 */
#include "core/brokers/mod/totp_login.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/kotak/kotak_login.h"
#include "core/brokers/mod/broker_display_name.h"
#include "core/brokers/mod/broker_http_client.h"
#include "core/brokers/mod/totp_login_requests.h"
#include "core/runtime/runtime.h"
#include "core/totp/totp.h"

namespace tarvine {
namespace {

using boost::asio::awaitable;

// Secrets a broker might echo back; none of them may reach an error text.
std::vector<std::string> login_secrets(const BrokerCredentials& c) {
  // Trimmed because the requests send the trimmed values, so that is the form an echo would have.
  return {trim(c.pin_or_password), trim(c.totp_secret), trim(c.api_secret)};
}

// Only the error side is rewritten; a successful session passes through untouched. Each new login
// path must be wrapped in this too, or its error texts would leave unmasked.
template <class T>
Result<T> scrubbed(Result<T> result, const BrokerCredentials& c) {
  if (result) return result;
  return fail(scrub_secrets(std::move(result).error(), login_secrets(c)));
}

awaitable<Result<SessionUpdate>> dhan_login(Runtime& runtime, const BrokerEndpoints& endpoints,
                                            const BrokerCredentials& c) {
  // Checked first, so missing entries cost neither a code nor a request.
  if (auto ok = check_dhan_totp_credentials(c); !ok) co_return std::move(ok).take_error();
  auto code = generate_totp(c.totp_secret);
  if (!code) co_return std::move(code).take_error();
  auto client = plain_http_client(kDhanTotpTimeoutSecs);
  if (!client) co_return std::move(client).take_error();
  auto response = co_await client->send(runtime, dhan_totp_request(c, *code, endpoints));
  if (!response) co_return std::move(response).take_error();
  co_return read_dhan_totp_reply(*response);
}

awaitable<Result<SessionUpdate>> mstock_login(Runtime& runtime, const BrokerEndpoints& endpoints,
                                              const BrokerCredentials& c) {
  auto code = generate_totp(c.totp_secret);
  if (!code) co_return std::move(code).take_error();
  auto client = plain_http_client(kMstockTotpTimeoutSecs);
  if (!client) co_return std::move(client).take_error();
  auto first = co_await client->send(runtime, mstock_login_request(c, *code, endpoints));
  if (!first) co_return std::move(first).take_error();
  // The token from this reply is an input of the second request, so the two steps cannot be
  // swapped or run side by side.
  auto refresh_token = read_mstock_login_reply(*first);
  if (!refresh_token) co_return std::move(refresh_token).take_error();
  // The same code again: a second one could fall into the next window.
  auto second =
      co_await client->send(runtime, mstock_verify_request(c, *refresh_token, *code, endpoints));
  if (!second) co_return std::move(second).take_error();
  co_return read_mstock_verify_reply(*second);
}

}  // namespace

// The credentials are taken by value so that the coroutine owns them across its suspensions, and
// the helpers above can refer to that copy. The runtime and the endpoints are only referenced and
// must outlive the awaited login.
awaitable<Result<SessionUpdate>> totp_session_login(Runtime& runtime,
                                                    const BrokerEndpoints& endpoints,
                                                    BrokerCredentials credentials) {
  switch (credentials.broker_type) {
    case BrokerType::dhan: {
      auto update = co_await dhan_login(runtime, endpoints, credentials);
      co_return scrubbed(std::move(update), credentials);
    }
    case BrokerType::mstock: {
      auto update = co_await mstock_login(runtime, endpoints, credentials);
      co_return scrubbed(std::move(update), credentials);
    }
    case BrokerType::kotak: {
      auto update = co_await kotak_session_login(runtime, kotak_endpoints(endpoints), credentials);
      co_return scrubbed(std::move(update), credentials);
    }
    // Listed by name without a default, so a compiler that warns about unhandled enum values can
    // point out a newly added broker.
    case BrokerType::fyers:
    case BrokerType::upstox:
    case BrokerType::aliceblue:
    case BrokerType::zerodha:
      break;
  }
  co_return fail(fmt::format("{} uses OAuth 2.0 / Access Token login",
                             broker_display_name(credentials.broker_type)));
}

}  // namespace tarvine
