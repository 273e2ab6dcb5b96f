/*
 * Loads and saves pictures as PNG and counts their pixels by colour. Counting reads pixels through
 * at() and compares them with close_to, which looks at red, green and blue but not alpha.
 * Rectangles are clipped to the picture, so they may reach past its edges.
 */
#include "tests/wine_window/picture.h"

#include <algorithm>
#include <cstdlib>

#include <stb_image.h>
#include <stb_image_write.h>

namespace tarvine::wine_test {

Color32 Picture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return kTransparent;
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], 255};
}

Picture load_png(const std::filesystem::path& file) {
  Picture picture;
  int channels = 0;
  // Asking for 4 channels makes stb expand the file to RGBA, which the index arithmetic in at()
  // relies on.
  unsigned char* data =
      stbi_load(file.string().c_str(), &picture.width, &picture.height, &channels, 4);
  if (!data) return {};
  picture.rgba.assign(data, data + static_cast<std::size_t>(picture.width) * picture.height * 4);
  stbi_image_free(data);
  return picture;
}

bool save_png(const Picture& picture, const std::filesystem::path& file) {
  if (picture.empty()) return false;
  return stbi_write_png(file.string().c_str(), picture.width, picture.height, 4,
                        picture.rgba.data(), picture.width * 4) != 0;
}

bool close_to(Color32 a, Color32 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

int count_near(const Picture& picture, int x0, int y0, int x1, int y1, Color32 color,
               int tolerance) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
      if (close_to(picture.at(x, y), color, tolerance)) ++n;
    }
  }
  return n;
}

int count_ink(const Picture& picture, int x0, int y0, int x1, int y1, Color32 background) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, picture.width);
  y1 = std::min(y1, picture.height);
  if (x1 <= x0 || y1 <= y0) return 0;
  // The area covers clipped pixels only: a 20 x 5 rectangle hanging 10 columns over the right edge
  // counts 50, and with 42 near the background the result is 8.
  return (x1 - x0) * (y1 - y0) - count_near(picture, x0, y0, x1, y1, background, 6);
}

}  // namespace tarvine::wine_test
