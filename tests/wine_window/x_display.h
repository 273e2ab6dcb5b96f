#pragma once
// The virtual X server the Windows programs draw on, seen from outside: its
// windows and pictures of the screen.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/wine_window/picture.h"

namespace tarvine::wine_test {

struct XWindowInfo {
  unsigned long id = 0;
  std::string name;  // _NET_WM_NAME, else WM_NAME
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
  bool viewable = false;                     // mapped, with its parents
  bool override_redirect = false;            // menus and tooltips
};

class XDisplay {
 public:
  // Null when the server cannot be reached.
  static std::unique_ptr<XDisplay> open(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& name() const { return name_; }
  // The root's children, bottom of the stack first.
  std::vector<XWindowInfo> top_windows() const;
  // The topmost of them whose name holds `part`.
  std::optional<XWindowInfo> find(std::string_view part) const;
  std::optional<XWindowInfo> window(unsigned long id) const;
  // A window's children, bottom of the stack first.
  std::vector<XWindowInfo> children(unsigned long id) const;
  // The screen's pixels in the rectangle (root coordinates).
  Picture capture(int x, int y, int width, int height) const;
  Picture capture(const XWindowInfo& window) const;

 private:
  explicit XDisplay(void* display, std::string name) : display_(display), name_(std::move(name)) {}
  void* display_;
  std::string name_;
};

}  // namespace tarvine::wine_test
