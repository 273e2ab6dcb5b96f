#pragma once
// A private X server (Xvfb on a free display number) for the windows of the
// programs under Wine: find a window by its title, take a screenshot, click
// and resize through xdotool.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "tests/wine_setup/wine_prefix.h"

struct _XDisplay;

namespace tarvine::wine_test {

struct Rgb {
  int r = 0, g = 0, b = 0;
};
Rgb rgb(unsigned hex);
bool close_to(Rgb a, Rgb b, int tolerance);
// Whether `p` is `colour` laid over `background` with a coverage of at least
// `coverage` (anti-aliased text edges included, other colours not).
bool blend_of(Rgb p, Rgb colour, Rgb background, double coverage);

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel
  Rgb at(int x, int y) const;
  // Pixels of `box` within `tolerance` of `colour`.
  int count(const Box& box, Rgb colour, int tolerance = 8) const;
  // The smallest box holding every pixel of `box` near `colour`; empty when none.
  Box extent(const Box& box, Rgb colour, int tolerance = 8) const;
  // The extent of the text drawn in `colour` over `background` inside `box`:
  // pixels that are a blend of the two covering at least `coverage`.
  Box ink(const Box& box, Rgb colour, Rgb background, double coverage = 0.3) const;
  bool save_png(const fs::path& file) const;
};

struct WindowBox {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

class XServer {
 public:
  static Result<std::unique_ptr<XServer>> start(const fs::path& folder, int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& name() const { return name_; }  // ":N"

  // The viewable top-level window whose title holds `title`.
  std::optional<WindowBox> find_window(std::string_view title);
  // The sizes of the images in the window's icon (_NET_WM_ICON), as Wine
  // hands the program's window icon to X.
  std::vector<std::pair<int, int>> icon_sizes(const WindowBox& window);
  // The screen's pixels inside `window`.
  Image capture(const WindowBox& window);
  // A left click at a point of `window` (window pixels).
  Status click(const WindowBox& window, int x, int y);
  Status resize(const WindowBox& window, int width, int height);

 private:
  XServer() = default;
  Status xdotool(const std::vector<std::string>& args);

  int pid_ = 0;  // Xvfb
  _XDisplay* display_ = nullptr;
  std::string name_;
  fs::path folder_;
  int runs_ = 0;
};

}  // namespace tarvine::wine_test
