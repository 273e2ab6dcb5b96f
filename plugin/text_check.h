#pragma once
// Small text helpers of the plugin (it links nothing from the feeder).

#include <string_view>

namespace tarvine::plugin {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes ASCII white space at both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace tarvine::plugin
