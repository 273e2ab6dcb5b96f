#pragma once
// The proof of the app's secret in Kite's session-token request.

#include <string>
#include <string_view>

namespace tarvine {

// SHA-256 (64 lower-case hex digits) of the trimmed key, request token and secret joined.
std::string kite_checksum(std::string_view api_key, std::string_view request_token,
                          std::string_view api_secret);

}  // namespace tarvine
