#pragma once
// The dashboard card: a title, a large value and a subtitle, with a coloured
// bar along the card's left edge.

#include <string_view>

#include "feeder/theme/palette.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

// `min_width` in pixels.
void status_card(UiScale px, const ThemePalette& palette, bool compact, std::string_view title,
                 std::string_view value, std::string_view subtitle, Color32 value_color,
                 Color32 bar_color, float min_width);

}  // namespace tarvine
