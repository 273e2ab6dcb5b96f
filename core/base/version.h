#pragma once
#include <string_view>

namespace tarvine {
// The one version constant: version check, upgrade test, setup's uninstall entry and header.
inline constexpr std::string_view kVersion = "1.1.1";
}  // namespace tarvine
