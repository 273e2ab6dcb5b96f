/*
 * Reads an X display through Xlib: finds a top-level window by its title, copies a rectangle of
 * the root window into RGB pixels and writes those as a PNG. An XScreen owns one connection from
 * open() until its destructor; the header keeps it as void*, so Xlib's types stay in this file and
 * dpy() casts it back. The position and size that find_window() reports can go straight into
 * grab(), which clips them to the screen.
 */
#include "tests/wine_road/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <algorithm>

namespace tarvine::road {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string window_title(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 counts 32-bit units, so at most 4096 bytes of title are read.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && type == utf8 && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  // Xlib can hand back a buffer even when the type does not match, so it is freed whether or not
  // the title was taken.
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// One 8-bit colour channel of a TrueColor pixel.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // A zero mask must leave here: counting its trailing zeros is undefined, and the division below
  // would be by zero. Otherwise the channel is shifted down and stretched to 0..255: with mask
  // 0xf800 the shift is 11 and top is 31, so 31 gives 255 and 16 gives 131.
  if (mask == 0) return 0;
  const unsigned long v = (pixel & mask) >> __builtin_ctzl(mask);
  const unsigned long top = mask >> __builtin_ctzl(mask);
  return static_cast<std::uint8_t>(top == 0xff ? v : v * 255 / top);
}

}  // namespace

bool Picture::write_png(const std::filesystem::path& file) const {
  std::vector<unsigned char> bytes;
  bytes.reserve(pixels.size() * 3);
  for (const Rgb& p : pixels) {
    bytes.push_back(p.r);
    bytes.push_back(p.g);
    bytes.push_back(p.b);
  }
  return width > 0 && height > 0 &&
         stbi_write_png(file.string().c_str(), width, height, 3, bytes.data(), width * 3) != 0;
}

std::unique_ptr<XScreen> XScreen::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::unique_ptr<XScreen>(new XScreen(display));
}

XScreen::~XScreen() { XCloseDisplay(dpy(display_)); }

std::optional<ScreenWindow> XScreen::find_window(std::string_view prefix) {
  Display* display = dpy(display_);
  const Window root = DefaultRootWindow(display);
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root_back, &parent, &children, &count)) return std::nullopt;
  std::optional<ScreenWindow> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    std::string title = window_title(display, children[i]);
    // Matches at position 0 only; an empty prefix accepts the first viewable window.
    if (title.rfind(prefix, 0) != 0) continue;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, so the window's own origin is
    // translated to root coordinates.
    XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
    found = ScreenWindow{children[i], std::move(title), x, y, attributes.width, attributes.height};
  }
  if (children != nullptr) XFree(children);
  return found;
}

Picture XScreen::grab(int x, int y, int width, int height) {
  Display* display = dpy(display_);
  const int screen = DefaultScreen(display);
  // Clips both corners: x = -10 with width 100 gives x0 = 0 and x1 = 90, a picture 90 wide with
  // left = 0. XGetImage raises an X error for a rectangle that leaves the screen, and one wholly
  // outside returns an empty picture instead.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, DisplayWidth(display, screen));
  const int y1 = std::min(y + height, DisplayHeight(display, screen));
  Picture picture;
  if (x1 <= x0 || y1 <= y0) return picture;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.left = x0;
  picture.top = y0;
  picture.width = x1 - x0;
  picture.height = y1 - y0;
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int row = 0; row < picture.height; ++row) {
    for (int col = 0; col < picture.width; ++col) {
      const unsigned long v = XGetPixel(image, col, row);
      picture.pixels.push_back(Rgb{channel(v, image->red_mask), channel(v, image->green_mask),
                                   channel(v, image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return picture;
}

}  // namespace tarvine::road
