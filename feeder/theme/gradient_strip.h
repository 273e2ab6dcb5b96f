#pragma once
// The thin colour strip along the top edge of the window: a mesh of four
// colour stops, built as plain vertices so it can be checked without a
// drawing context.

#include <array>
#include <cstdint>

#include "feeder/theme/palette.h"

namespace tarvine {

struct StripVertex {
  float x = 0, y = 0;
  Color32 color;
};

struct StripMesh {
  std::array<StripVertex, 8> vertices;
  std::array<std::uint16_t, 18> indices;
};

inline constexpr float kStripHeight = 2.5f;  // points

// The rectangle in pixels; `scale` pixels per point sets the strip's height
// and the least width it takes.
StripMesh gradient_strip_mesh(float min_x, float min_y, float max_x, float max_y,
                              const ThemePalette& palette, float scale = 1.0f);

}  // namespace tarvine
