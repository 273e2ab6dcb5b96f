#pragma once
// Renders an SVG document into straight-alpha RGBA pixels (librsvg + cairo).
// Build tools only: the programs carry images rendered at build time.

#include <span>

#include "core/base/result.h"
#include "feeder/assets/rgba_image.h"

namespace tarvine {

// The whole document scaled into width x height.
Result<RgbaImage> rasterize_svg(std::span<const unsigned char> svg, int width, int height);

}  // namespace tarvine
