#pragma once
// Straight-alpha RGBA pixels, rows top-down.

#include <cstdint>
#include <vector>

namespace tarvine {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

}  // namespace tarvine
