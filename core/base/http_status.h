#pragma once
// HTTP status codes as people read them: "401 Unauthorized".

#include <string>
#include <string_view>

namespace tarvine {

// The registered reason phrase, or empty when the code has none.
std::string_view http_reason_phrase(int code);
// "401 Unauthorized"; "599 <unknown status code>" for a code without a phrase.
std::string http_status_text(int code);

}  // namespace tarvine
