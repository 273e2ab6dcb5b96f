#pragma once
// The scheme and host of an absolute URL, as the URL parser reads them.

#include <optional>
#include <string>
#include <string_view>

namespace tarvine {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty when the URL has none
};

// None when the text is not an absolute URL.
std::optional<UrlParts> parse_absolute_url(std::string_view text);

}  // namespace tarvine
