#pragma once
// Small drawing pieces of the Live Watchlist tab: labels shortened to a
// width, boxed labels (badges, pills) drawn as one item, and labels centred
// in a row of known height.

#include <cfloat>
#include <string>
#include <string_view>

#include <imgui.h>

#include "feeder/theme/button_look.h"
#include "feeder/theme/fonts.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

// The text as it fits `max_width`: whole, or cut at a character and ended
// with an ellipsis.
std::string fit_text(std::string_view text, const TextStyle& style, float max_width);

struct BoxLook {
  Color32 fill;
  Stroke stroke;
  float rounding = 0.0f;
  Margins margin;
};

// A look written in points, in the display's pixels (what the two below take).
inline BoxLook box_in_pixels(UiScale px, const BoxLook& look) {
  return {look.fill, px(look.stroke), px(look.rounding), px(look.margin)};
}

ImVec2 boxed_label_size(std::string_view text, const TextStyle& style, const Margins& margin);
// A label inside a filled, outlined box, at the cursor; one item.
void boxed_label(std::string_view text, const TextStyle& style, Color32 text_color,
                 const BoxLook& look);

// A one-line label centred vertically in the row that starts at `row_top`,
// shortened to the room left when `clip` is set.
void row_label(std::string_view text, const TextStyle& style, Color32 color, float row_top,
               float row_height, bool clip);

}  // namespace tarvine
