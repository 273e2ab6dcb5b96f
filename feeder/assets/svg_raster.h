#pragma once
// Renders an SVG document into straight-alpha RGBA pixels (librsvg + cairo).

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top-down
};

// The whole document scaled into width x height.
Result<RgbaImage> rasterize_svg(std::span<const unsigned char> svg, int width, int height);

}  // namespace tarvine
