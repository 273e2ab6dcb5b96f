#pragma once
// Trades the authorization code of a browser login for the access token,
// with one request to the broker's token service.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/endpoints.h"
#include "core/net/http_client.h"

namespace tarvine {

class Runtime;

inline constexpr int kTokenExchangeTimeoutSecs = 20;

// The access token, or an error text; nothing is stored or logged.
boost::asio::awaitable<Result<std::string>> exchange_oauth_code(
    Runtime& runtime, const BrokerEndpoints& endpoints, const BrokerCredentials& credentials,
    std::string code, std::string redirect_uri);

// The exchange request, or the error that stops it before any request.
Result<HttpRequest> token_exchange_request(const BrokerCredentials& credentials,
                                           std::string_view code, std::string_view redirect_uri,
                                           const BrokerEndpoints& endpoints);
// The token from the broker's reply, or the error text.
Result<std::string> read_token_exchange_reply(BrokerType broker, const HttpResponse& response);

}  // namespace tarvine
