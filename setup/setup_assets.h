#pragma once
// Files built into the setup program (generated from the sources at build time).

#include <span>

namespace tarvine {

std::span<const unsigned char> setup_logo_png();     // 48 x 48, window icon and header logo
std::span<const unsigned char> setup_font_inter();   // ordinary text
std::span<const unsigned char> setup_font_sora();    // the title row
std::span<const unsigned char> setup_font_symbols(); // ✓ ✕ ⬇ ▶

}  // namespace tarvine
