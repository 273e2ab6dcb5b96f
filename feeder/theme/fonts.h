#pragma once
// The window's fonts: Inter (proportional), Sora (headings, brand, card
// values) and DejaVu Sans Mono (monospace), each rasterised at the sizes the
// window uses, with DejaVu Sans merged in for the symbols Inter and Sora lack.

struct ImFont;
struct ImFontAtlas;

namespace tarvine {

enum class FontFamily { Proportional, Sora, Monospace };

struct TextStyle {
  float size = 13.5f;
  FontFamily family = FontFamily::Proportional;
};

// The five text styles.
inline constexpr TextStyle kHeadingStyle{18.0f, FontFamily::Sora};
inline constexpr TextStyle kBodyStyle{13.5f, FontFamily::Proportional};
inline constexpr TextStyle kMonospaceStyle{12.5f, FontFamily::Monospace};
inline constexpr TextStyle kButtonStyle{13.0f, FontFamily::Proportional};
inline constexpr TextStyle kSmallStyle{11.5f, FontFamily::Proportional};

// Sizes rasterised per family; a request picks the nearest one.
inline constexpr float kProportionalSizes[] = {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f,
                                               13.5f, 14.0f, 15.0f, 16.0f, 18.0f};
inline constexpr float kSoraSizes[] = {13.0f, 14.0f, 15.0f, 16.0f, 17.5f, 18.0f, 20.0f, 22.0f, 26.0f};
inline constexpr float kMonospaceSizes[] = {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f};

// Adds every family and size to the atlas (before it is built), each
// rasterised at its size in points times `scale` pixels, so text is sharp at
// any display scale. Returns false when the embedded proportional font is
// missing (ImGui's own font is added, at the same scale).
bool install_fonts(ImFontAtlas& atlas, float scale = 1.0f);

// The font of the family nearest in size; the current font when the atlas
// holds none of the family (fonts not installed).
ImFont* font_for(const TextStyle& style);

}  // namespace tarvine
