#pragma once
// The tray icon's image: the program's PNG as the 32-bit pixels and the
// AND mask that CreateIcon takes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvine {

struct TrayIconBits {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;      // width * height * 4, top row first
  std::vector<std::uint8_t> and_mask;  // all zero: the alpha channel decides
};

// Bytes per row of a monochrome bitmap: one bit per pixel, rows padded to
// whole 16-bit words as CreateIcon reads them.
std::size_t and_mask_row_bytes(int width);

// RGBA pixels as icon bits; none unless both sides are above zero and the
// buffer holds exactly width * height * 4 bytes.
std::optional<TrayIconBits> tray_icon_bits(int width, int height,
                                           std::span<const std::uint8_t> rgba);

// Decodes a PNG (any colour type, as 8-bit RGBA) into icon bits.
std::optional<TrayIconBits> decode_tray_icon(std::span<const unsigned char> png);

}  // namespace tarvine
