#pragma once
// The header's logo: resampled once per display scale from the PNG rendered
// at build time into the font atlas, as a private-use glyph of the body font,
// so it reaches the GPU with the fonts, needs no texture of its own and
// survives clearing the atlas's input data.

#include "feeder/theme/ui_scale.h"

struct ImFontAtlas;

namespace tarvine {

// The logo is drawn at 34 x 29 points.
inline constexpr float kLogoWidthPoints = 34.0f;
inline constexpr float kLogoHeightPoints = 29.0f;

// Before the atlas is built (after the fonts were added): room for the logo
// at its pixel size for `scale`; returns the rectangle's index, or -1
// without a font to carry it.
int reserve_logo(ImFontAtlas& atlas, float scale);
// After it is built, before its input data is cleared: fills the reserved
// rectangle. False when the image could not be made (the logo then shows as
// empty).
bool paint_logo(ImFontAtlas& atlas, int rect_index);
// Draws the logo as an item of 34 x 29 points with corners rounded by
// `rounding` points, its pixels on whole screen pixels.
void logo_image(UiScale px, float rounding);

}  // namespace tarvine
