// Xlib stays in this file: its macros clash with everything else.
#include "tests/feeder_look/xft_dpi.h"

#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvine::look_test {

// Opens its own X connection, replaces the root window's whole RESOURCE_MANAGER property with a
// single Xft.dpi line, and returns the connection in a pointer whose last copy closes it.
std::shared_ptr<void> set_xft_dpi(int dpi) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  // XChangeProperty only queues the request; the sync waits until the server has processed it.
  XSync(display, False);
  return std::shared_ptr<void>(display, [](void* d) { XCloseDisplay(static_cast<Display*>(d)); });
}

}  // namespace tarvine::look_test
