/*
 * Builds the strip as four pairs of top and bottom vertices, one pair per colour stop, joined by
 * six triangles so that colours blend between stops.
 */
#include "feeder/theme/gradient_strip.h"

#include <algorithm>

namespace tarvine {

StripMesh gradient_strip_mesh(float min_x, float min_y, float max_x, float max_y,
                              const ThemePalette& p, float scale) {
  struct Stop {
    float at;
    Color32 color;
  };
  const Stop stops[4] = {{0.0f, p.primary}, {0.42f, p.accent}, {0.72f, p.violet},
                         {1.0f, p.danger_text}};
  // At least one point wide, even for an empty or reversed rectangle.
  const float width = std::max(max_x - min_x, scale);
  const float bottom = std::min(min_y + kStripHeight * scale, max_y);
  StripMesh mesh{};
  for (int i = 0; i < 4; ++i) {
    const float x = min_x + stops[i].at * width;
    mesh.vertices[2 * i] = {x, min_y, stops[i].color};
    mesh.vertices[2 * i + 1] = {x, bottom, stops[i].color};
  }
  std::size_t k = 0;
  for (std::uint16_t i = 1; i <= 3; ++i) {
    // Each pass joins two neighbouring pairs: i = 1 gives 0, 1, 2 and 1, 2, 3. Three passes fill
    // all 18 indices.
    const std::uint16_t a = 2 * i - 2, b = 2 * i - 1, c = 2 * i, d = 2 * i + 1;
    for (std::uint16_t v : {a, b, c, b, c, d}) mesh.indices[k++] = v;
  }
  return mesh;
}

}  // namespace tarvine
