#pragma once
// The window's images at the pixel size a display scale asks for: decoded
// from the high-resolution PNGs rendered at build time and resampled here.

#include <span>
#include <vector>

#include "core/base/result.h"
#include "feeder/assets/rgba_image.h"

namespace tarvine {

Result<RgbaImage> decode_png(std::span<const unsigned char> png);

// The image resampled to width x height (sRGB-aware, alpha-weighted, so
// edges against transparency keep their colour).
Result<RgbaImage> resize_image(const RgbaImage& image, int width, int height);

// The header logo at width x height pixels.
Result<RgbaImage> logo_pixels(int width, int height);

// The window icon's images for a display scale: the 48-pixel PNG as it is,
// and at other scales also 16, 32 and 48 points' worth of pixels, so the
// system finds sharp title-bar and task-bar sizes. Empty when nothing decodes.
std::vector<RgbaImage> window_icon_images(float scale);

}  // namespace tarvine
