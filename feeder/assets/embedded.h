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
std::span<const unsigned char> embedded_logo_svg();       // the header's logo
std::span<const unsigned char> embedded_window_icon_png();  // 48 x 48 RGBA

}  // namespace tarvine
