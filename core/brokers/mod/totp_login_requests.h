#pragma once
// Requests and replies of the DhanHQ and mStock TOTP logins, apart from the
// sending.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/market/session_update.h"
#include "core/net/endpoints.h"
#include "core/net/http_client.h"

namespace tarvine {

inline constexpr int kDhanTotpTimeoutSecs = 15;
inline constexpr int kMstockTotpTimeoutSecs = 20;

// The local check of the DhanHQ login (before the TOTP code is made).
Status check_dhan_totp_credentials(const BrokerCredentials& credentials);
// POST {auth}/app/generateAccessToken?dhanClientId=&pin=&totp= without a body.
HttpRequest dhan_totp_request(const BrokerCredentials& credentials, std::string_view code,
                              const BrokerEndpoints& endpoints);
Result<SessionUpdate> read_dhan_totp_reply(const HttpResponse& response);

HttpRequest mstock_login_request(const BrokerCredentials& credentials, std::string_view code,
                                 const BrokerEndpoints& endpoints);
// The step-1 token (refreshToken, else jwtToken) handed to step 2.
Result<std::string> read_mstock_login_reply(const HttpResponse& response);
HttpRequest mstock_verify_request(const BrokerCredentials& credentials,
                                  std::string_view refresh_token, std::string_view code,
                                  const BrokerEndpoints& endpoints);
Result<SessionUpdate> read_mstock_verify_reply(const HttpResponse& response);

// Every occurrence of each secret (of four or more characters) in `text` replaced by "***", so a
// broker that echoes what it was sent cannot put a PIN into an error text.
std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace tarvine
