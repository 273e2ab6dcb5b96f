#pragma once
// Error texts may quote URLs; tokens travel in queries and user-info, so
// every URL in a text is cut back to scheme, host, port and path.

#include <string>
#include <string_view>

namespace tarvine {

// "https://user:pw@host:1/p?token=x#f" -> "https://host:1/p".
std::string redact_url(std::string_view url);
// Applies redact_url to every "scheme://..." run inside free text.
std::string redact_urls_in(std::string_view text);
// Every occurrence of a non-empty `secret` in `text` replaced by "***".
void mask_secret(std::string& text, std::string_view secret);

}  // namespace tarvine
