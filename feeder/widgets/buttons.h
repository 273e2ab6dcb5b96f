#pragma once
// The window's button routines. Each draws one button with its own look in
// every state and returns true when it was clicked (a primary click or a
// keyboard activation); hover texts attach to the last item as usual.
// A label may carry an ImGui "##id" suffix, which is not shown. Looks are in
// points; `px` turns them into the display's pixels.

#include <string_view>

#include "feeder/theme/button_look.h"
#include "feeder/theme/fonts.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

bool styled_button(UiScale px, std::string_view label, const ButtonLook& look,
                   const TextStyle& style = kButtonStyle);
bool tinted_button(UiScale px, std::string_view label, const TextStyle& style, Color32 text_color,
                   Color32 fill, Stroke stroke, Color32 tint, float rounding);
bool filled_button(UiScale px, const ThemePalette& palette, std::string_view label, Color32 fill,
                   Color32 text_color);
bool soft_button(UiScale px, const ThemePalette& palette, std::string_view label,
                 Color32 text_color, Color32 border_color);

// The size in pixels a button of this label and style takes (for rows laid
// out from the right).
float button_width(std::string_view label, const TextStyle& style = kButtonStyle);
float button_height(UiScale px, const TextStyle& style = kButtonStyle);

}  // namespace tarvine
