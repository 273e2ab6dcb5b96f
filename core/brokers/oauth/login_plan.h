#pragma once
// The browser login's pure steps: the redirect address and its port, the
// credential checks and the broker's login address.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/endpoints.h"
#include "core/net/http_client.h"

namespace tarvine {

inline constexpr int kDhanConsentTimeoutSecs = 20;

struct RedirectTarget {
  std::string address;  // kept for the token exchange
  std::uint16_t port = 0;
};

// The trimmed `redirect_uri` (or the default loopback callback), checked to
// point at 127.0.0.1 or localhost, with the port the listener must take.
Result<RedirectTarget> resolve_redirect(const BrokerCredentials& credentials);

// The credentials the broker's login address needs, or the refusal of a
// broker that signs in by TOTP.
Status check_login_credentials(const BrokerCredentials& credentials);

// DhanHQ's consent step, which gives the id its login address carries.
HttpRequest dhan_consent_request(const BrokerCredentials& credentials,
                                 const BrokerEndpoints& endpoints);
Result<std::string> read_dhan_consent_reply(const HttpResponse& response);

// The address opened in the browser; `consent_id` is used for DhanHQ only.
std::string login_address(const BrokerCredentials& credentials, std::string_view state,
                          std::string_view redirect_address, std::string_view consent_id,
                          const BrokerEndpoints& endpoints);

// 32 lower-case hex digits from 16 secure random bytes.
Result<std::string> random_oauth_state();

}  // namespace tarvine
