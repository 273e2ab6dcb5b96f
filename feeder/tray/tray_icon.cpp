/*
 * Turns a PNG held in memory into the BGRA pixels and mask that CreateIcon takes. decode_tray_icon
 * has stb_image expand the image to four channels and passes the buffer to tray_icon_bits, which
 * checks its size, swaps red and blue and adds a zeroed mask. Failure at either step gives an
 * empty optional.
 */
#include "feeder/tray/tray_icon.h"

#include <limits>

#include <stb_image.h>

namespace tarvine {

std::size_t and_mask_row_bytes(int width) {
  if (width <= 0) return 0;
  const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8;
  // Rounds up to an even byte count: width 17 needs 3 bytes and gets 4, width 16 needs 2 and keeps
  // 2.
  return (bytes + 1) / 2 * 2;
}

std::optional<TrayIconBits> tray_icon_bits(int width, int height,
                                           std::span<const std::uint8_t> rgba) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // Divides rather than multiplies, so the check itself cannot overflow and w * h * 4 below is
  // exact.
  if (w > std::numeric_limits<std::size_t>::max() / 4 / h) return std::nullopt;
  if (rgba.size() != w * h * 4) return std::nullopt;
  TrayIconBits bits;
  bits.width = width;
  bits.height = height;
  bits.bgra.assign(rgba.begin(), rgba.end());
  for (std::size_t i = 0; i + 3 < bits.bgra.size(); i += 4) std::swap(bits.bgra[i], bits.bgra[i + 2]);
  bits.and_mask.assign(h * and_mask_row_bytes(width), 0);
  return bits;
}

std::optional<TrayIconBits> decode_tray_icon(std::span<const unsigned char> png) {
  if (png.empty() || png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
  std::optional<TrayIconBits> bits;
  if (w > 0 && h > 0) {
    bits = tray_icon_bits(w, h, std::span<const std::uint8_t>(
                                    pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4));
  }
  // The result holds its own copy of the pixels, so the buffer is freed whether or not the
  // conversion worked.
  stbi_image_free(pixels);
  return bits;
}

}  // namespace tarvine
