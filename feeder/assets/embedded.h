#pragma once
// Files built into the program (generated at build time from feeder/assets,
// feeder/fonts and the system's font packages). An empty span means the file
// was not available when the program was built.

#include <span>

namespace tarvine {

std::span<const unsigned char> embedded_font_inter();     // Inter, variable
std::span<const unsigned char> embedded_font_sora();      // Sora Regular
std::span<const unsigned char> embedded_font_symbols();   // DejaVu Sans: symbols Inter lacks
std::span<const unsigned char> embedded_font_mono();      // DejaVu Sans Mono
std::span<const unsigned char> embedded_window_icon_png();  // 48 x 48 RGBA
// Rendered from logo.svg and icon.svg at build time, larger than any scale
// needs; resampled to the display's size at run time.
std::span<const unsigned char> embedded_logo_png();        // 272 x 232
std::span<const unsigned char> embedded_icon_png_large();  // 256 x 256

}  // namespace tarvine
