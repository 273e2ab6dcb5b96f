#pragma once
// The toolkit style of the whole window: spacing by density, rounding and the
// widget colours from the palette, and the body text style as the default font.

#include <imgui.h>

#include "feeder/theme/palette.h"

namespace tarvine {

// Pure: needs no ImGui context. Sizes in points times `scale` pixels.
ImGuiStyle build_style(const ThemePalette& palette, bool compact_density, float scale = 1.0f);

// Installs build_style into the current context and makes the body style the
// default font. Does nothing without a context.
void apply_text_styles(const ThemePalette& palette, bool compact_density, float scale = 1.0f);

}  // namespace tarvine
