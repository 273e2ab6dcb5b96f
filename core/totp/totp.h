#pragma once
// One-time codes of the TOTP logins: a stored Base32 secret, or a six-digit
// code the user typed from an authenticator app, becomes the current code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

// The current six-digit code (30-second step) of `secret`; six digits with
// blanks around them pass through unchanged.
Result<std::string> generate_totp(std::string_view secret);

// `generate_totp` at a given instant, so callers and tests need not read the clock.
Result<std::string> generate_totp_at(std::string_view secret, std::uint64_t unix_seconds);

// RFC 4648 Base32 with a lenient form: white space, '-' and '=' anywhere are
// dropped, lower case is accepted, trailing bits are dropped.
Result<std::vector<std::uint8_t>> decode_base32_secret(std::string_view secret);

// RFC 6238 TOTP (HMAC-SHA1) of `key` at `unix_seconds`.
std::string totp_code(const std::vector<std::uint8_t>& key, std::uint64_t unix_seconds,
                      std::uint64_t step_seconds, std::uint32_t digits);

}  // namespace tarvine
