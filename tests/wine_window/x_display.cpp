/*
 * Reads the windows and screen pixels of an X server over one Xlib connection, which open() makes
 * and the destructor closes. Window queries meet in window(), which turns an id into a snapshot;
 * children() calls it for a whole level of the tree, top_windows() starts that at the root, and
 * find() searches the result by name. Snapshots are not refreshed, so a window that moves later
 * needs a new query before its picture is taken.
 */
#include "tests/wine_window/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace tarvine::wine_test {

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// A window without an answer from the server (it went away meanwhile)
// must not end the test program.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Gives an empty string when the property is absent or has another type. The length 1024 counts
// 32-bit units, so at most 4096 bytes come back.
std::string utf8_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 8) out.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return out;
}

std::string window_name(Display* display, Window window) {
  std::string name = utf8_property(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                                   XInternAtom(display, "UTF8_STRING", False));
  // AnyPropertyType takes the older name in whatever encoding it has; the bytes are not converted.
  if (name.empty()) name = utf8_property(display, window, XA_WM_NAME, AnyPropertyType);
  return name;
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::open(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return nullptr;
  // The handler holds for the whole process, not just this connection. Xlib's default one would
  // exit on the first BadWindow.
  XSetErrorHandler(ignore_errors);
  return std::unique_ptr<XDisplay>(new XDisplay(display, name));
}

XDisplay::~XDisplay() { XCloseDisplay(dpy(display_)); }

std::optional<XWindowInfo> XDisplay::window(unsigned long id) const {
  Display* display = dpy(display_);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, id, &attributes)) return std::nullopt;
  XWindowInfo info;
  info.id = id;
  info.name = window_name(display, id);
  Window child = None;
  // The position in the attributes is relative to the parent, so the window's own origin is
  // translated to root coordinates instead.
  XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &info.x, &info.y, &child);
  info.width = attributes.width;
  info.height = attributes.height;
  info.viewable = attributes.map_state == IsViewable;
  info.override_redirect = attributes.override_redirect != 0;
  return info;
}

std::vector<XWindowInfo> XDisplay::top_windows() const {
  return children(DefaultRootWindow(dpy(display_)));
}

std::vector<XWindowInfo> XDisplay::children(unsigned long id) const {
  Display* display = dpy(display_);
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<XWindowInfo> out;
  if (!XQueryTree(display, id, &root, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    // A window that vanished since XQueryTree gives nullopt and is skipped; the stacking order of
    // the rest stays.
    if (auto info = window(children[i])) out.push_back(std::move(*info));
  }
  if (children) XFree(children);
  return out;
}

std::optional<XWindowInfo> XDisplay::find(std::string_view part) const {
  const std::vector<XWindowInfo> windows = top_windows();
  // Walks backwards because the list runs from bottom to top.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (it->name.find(part) != std::string::npos) return *it;
  }
  return std::nullopt;
}

Picture XDisplay::capture(int x, int y, int width, int height) const {
  Display* display = dpy(display_);
  const int screen_w = DisplayWidth(display, DefaultScreen(display));
  const int screen_h = DisplayHeight(display, DefaultScreen(display));
  // XGetImage fails for a rectangle reaching outside the root, so it is cut to the screen. With x
  // = -10 and width = 50, x0 is 0 and x1 is 40, giving a picture 40 wide.
  const int x0 = std::clamp(x, 0, screen_w), y0 = std::clamp(y, 0, screen_h);
  const int x1 = std::clamp(x + width, 0, screen_w), y1 = std::clamp(y + height, 0, screen_h);
  Picture picture;
  if (x1 <= x0 || y1 <= y0) return picture;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y0,
                            static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                            AllPlanes, ZPixmap);
  if (!image) return picture;
  picture.width = x1 - x0;
  picture.height = y1 - y0;
  picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
  std::size_t i = 0;
  for (int row = 0; row < picture.height; ++row) {
    for (int col = 0; col < picture.width; ++col) {
      const unsigned long pixel = XGetPixel(image, col, row);
      // The server's 24-bit TrueColor visual.
      picture.rgba[i++] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
      picture.rgba[i++] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
      picture.rgba[i++] = static_cast<std::uint8_t>(pixel & 0xFF);
      picture.rgba[i++] = 255;
    }
  }
  XDestroyImage(image);
  return picture;
}

// Reads the root, so windows lying over this one show up in the picture.
Picture XDisplay::capture(const XWindowInfo& window) const {
  return capture(window.x, window.y, window.width, window.height);
}

}  // namespace tarvine::wine_test
