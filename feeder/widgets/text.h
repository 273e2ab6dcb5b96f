#pragma once
// Labels in a chosen text style and colour, space and separators.

#include <string_view>

#include <imgui.h>

#include "feeder/theme/color.h"
#include "feeder/theme/fonts.h"
#include "feeder/theme/palette.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

// One line, never wrapped.
void text_label(std::string_view text, const TextStyle& style, Color32 color);
// Wrapped at the right edge of the available width.
void text_wrapped(std::string_view text, const TextStyle& style, Color32 color);
// Pixels.
ImVec2 text_size(std::string_view text, const TextStyle& style);
// Height of one line of the style, in pixels.
float line_height(const TextStyle& style);

// Extra vertical space before the next item, on top of the item spacing.
void add_space(UiScale px, float points);
// A vertical line in the middle of a `spacing`-points-wide item of `height`
// pixels, in the non-interactive border colour.
void vertical_separator(UiScale px, const ThemePalette& palette, float height,
                        float spacing = 6.0f);

// Places the next item at `y_top` + half the free height, keeping x.
void center_next_in_row(float row_top, float row_height, float item_height);

// Pushes the style's font and a text colour; pops them when it goes.
class ScopedText {
 public:
  ScopedText(const TextStyle& style, Color32 color);
  ~ScopedText();
  ScopedText(const ScopedText&) = delete;
  ScopedText& operator=(const ScopedText&) = delete;

 private:
  bool font_pushed_ = false;
};

}  // namespace tarvine
