#pragma once
// AliceBlue's profile check: proves a session token and names the account.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/net/endpoints.h"
#include "core/net/http_client.h"

namespace tarvine {

class Runtime;

struct AliceBlueProfile {
  std::string client_id;       // never empty
  std::string client_name;     // defaults to the client id
  std::string account_status;  // defaults to "Active"
  bool operator==(const AliceBlueProfile&) const = default;
};

// GET {api base}/open-api/od/v1/profile/ with the bearer token; 15-second time-out.
boost::asio::awaitable<Result<AliceBlueProfile>> validate_aliceblue_profile(
    Runtime& runtime, const BrokerEndpoints& endpoints, std::string access_token);

// The request and the reading of its reply, apart from the sending.
HttpRequest aliceblue_profile_request(const BrokerEndpoints& endpoints, std::string_view token);
Result<AliceBlueProfile> read_aliceblue_profile_reply(const HttpResponse& response);

}  // namespace tarvine
