#pragma once
// The colour of one Activity Logs line: the first matching rule wins, each a
// case-sensitive search anywhere in the line.

#include <string_view>

#include "feeder/theme/palette.h"

namespace tarvine {

Color32 log_line_color(std::string_view line, const ThemePalette& palette);

}  // namespace tarvine
