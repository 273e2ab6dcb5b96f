#pragma once
// A captured or loaded picture and the probes the window checks use: how
// many pixels near a colour, how many differ from a background.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "feeder/theme/color.h"

namespace tarvine::wine_test {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top-down rows

  bool empty() const { return width <= 0 || height <= 0; }
  Color32 at(int x, int y) const;
};

// Empty when the file is no readable PNG.
Picture load_png(const std::filesystem::path& file);
bool save_png(const Picture& picture, const std::filesystem::path& file);

bool close_to(Color32 a, Color32 b, int tolerance);
// Pixels of the rectangle [x0, x1) x [y0, y1) within `tolerance` of `color`.
int count_near(const Picture& picture, int x0, int y0, int x1, int y1, Color32 color,
               int tolerance);
// Pixels of the rectangle that are not the background: something was drawn.
int count_ink(const Picture& picture, int x0, int y0, int x1, int y1, Color32 background);

}  // namespace tarvine::wine_test
