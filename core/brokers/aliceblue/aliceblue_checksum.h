#pragma once
// The proof of the app's secret in AliceBlue's token exchange ("checkSum").

#include <string>
#include <string_view>

namespace tarvine {

// SHA-256 (64 lower-case hex digits) of the trimmed user id, auth code and secret joined.
std::string aliceblue_checksum(std::string_view user_id, std::string_view auth_code,
                               std::string_view api_secret);

}  // namespace tarvine
