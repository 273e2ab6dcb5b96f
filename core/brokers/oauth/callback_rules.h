#pragma once
// What the loopback callback server does with one browser request: pure
// rules over the request text, so they are tested without sockets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/config/records.h"

namespace tarvine {

// Query parameters of one callback; a name given twice keeps the later value.
using CallbackParams = std::unordered_map<std::string, std::string>;

// application/x-www-form-urlencoded decoding: '+' is a blank, %XX escapes are
// decoded (broken ones kept as written), invalid UTF-8 becomes U+FFFD.
CallbackParams parse_form_query(std::string_view query);

// The second word of the request's first line; "/" when there is none.
std::string request_target(std::string_view request_text);

bool is_favicon_request(std::string_view target);

// The query parameters of a target that is a path on this listener
// ("/callback?..."); nothing for any other form (absolute, "*", a word
// without a leading slash) or a target holding control characters. The
// listener answers those with 400 and keeps waiting: a stray local request
// must not end the user's login.
std::optional<CallbackParams> callback_target_params(std::string_view target, std::uint16_t port);

struct CallbackDecision {
  enum class Action { fail, keep_listening, exchange };
  Action action = Action::keep_listening;
  std::string page;   // written to the browser for fail and keep_listening
  std::string error;  // the login's error for fail
  std::string code;   // the authorization code for exchange
  // The credentials to exchange with (AliceBlue: the callback's user id).
  std::optional<BrokerCredentials> exchange_credentials;
};

// Applies the callback rules in their order to one request's parameters.
CallbackDecision decide_callback(const BrokerCredentials& credentials, const CallbackParams& params,
                                 std::string_view state);

// The pages after the exchange: its failure, or the broker connected.
std::string exchange_failed_page(std::string_view error);
std::string connected_page(BrokerType broker);

}  // namespace tarvine
