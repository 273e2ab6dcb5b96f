#pragma once
// The parts of an address that the browser login needs, read by libcurl's
// URL parser (the parser's own description is the error text).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace tarvine {

struct OAuthUrlParts {
  std::string scheme;                 // lower case
  std::string host;                   // empty when the address has none
  std::optional<std::uint16_t> port;  // written in the address
  std::optional<std::string> query;   // raw, still form-encoded
};

Result<OAuthUrlParts> parse_oauth_url(std::string_view url);

// The written port, else the scheme's default (http 80, https 443, ws 80,
// wss 443, ftp 21), else 19528.
std::uint16_t callback_port(const OAuthUrlParts& url);

}  // namespace tarvine
