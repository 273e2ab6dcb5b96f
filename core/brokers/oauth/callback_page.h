#pragma once
// The small pages the loopback callback server writes back to the browser.

#include <string>
#include <string_view>

namespace tarvine {

// Ampersand, less-than, greater-than, double quote and apostrophe become
// character references, so broker texts show as text and never as markup.
std::string html_escape(std::string_view text);

// One whole HTTP/1.1 response (head and HTML body) with `status_text` such as "200 OK".
std::string oauth_callback_response(std::string_view status_text, std::string_view title,
                                    std::string_view message, bool success);

// The empty reply to a browser's icon request.
inline constexpr std::string_view kFaviconNotFoundResponse =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The reply to a request whose target is no path on the listener.
inline constexpr std::string_view kBadRequestResponse =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace tarvine
