#pragma once
// What a test sees of an X display: its top-level windows by title, the
// pixels of a part of the screen, and a PNG of them for a failed check.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine::road {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct Picture {
  int left = 0, top = 0;  // on the screen
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row

  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool write_png(const std::filesystem::path& file) const;
};

struct ScreenWindow {
  unsigned long id = 0;
  std::string title;
  int x = 0, y = 0;  // on the screen
  int width = 0, height = 0;
};

class XScreen {
 public:
  // The display of $DISPLAY; nullptr when there is none.
  static std::unique_ptr<XScreen> open();
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  // The first mapped top-level window whose title starts with `prefix`.
  std::optional<ScreenWindow> find_window(std::string_view prefix);
  // The screen's pixels in the rectangle (clipped to the screen).
  Picture grab(int x, int y, int width, int height);

 private:
  explicit XScreen(void* display) : display_(display) {}
  void* display_;  // Display*
};

}  // namespace tarvine::road
