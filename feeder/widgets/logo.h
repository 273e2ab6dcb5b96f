#pragma once
// The header's logo: rendered once from the embedded SVG into the font atlas
// as a private-use glyph of the body font, so it reaches the GPU with the
// fonts, needs no texture of its own and survives clearing the atlas's input
// data.

struct ImFontAtlas;

namespace tarvine {

// Pixel size of the logo in the atlas: twice the 34 x 29 points it is drawn
// at, so it stays sharp on 2x screens and averages cleanly on 1x ones.
inline constexpr int kLogoPixelWidth = 68;
inline constexpr int kLogoPixelHeight = 58;

// Before the atlas is built (after the fonts were added); returns the
// rectangle's index, or -1 without a font to carry it.
int reserve_logo(ImFontAtlas& atlas);
// After it is built, before its input data is cleared: renders the SVG into
// the reserved rectangle. False when the SVG could not be rendered (the logo
// then shows as empty).
bool paint_logo(ImFontAtlas& atlas, int rect_index);
// Draws the logo as an item of width x height points with rounded corners.
void logo_image(float width, float height, float rounding);

}  // namespace tarvine
