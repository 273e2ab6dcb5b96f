#pragma once
// The maker's platform address and the policy for installer addresses.

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace tarvine {

// Trimmed, trailing "/" removed; must be an absolute http(s) URL. The text
// is kept as typed (not the parser's canonical form).
Result<std::string> normalize_platform_url(std::string_view text);

// https with a host: allowed. http: only on the reference's own host (ports
// and the reference's scheme not compared). Anything else refused.
bool is_allowed_installer_url(std::string_view url, std::string_view reference);

}  // namespace tarvine
