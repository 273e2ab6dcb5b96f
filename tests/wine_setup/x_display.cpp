/*
 * Gives a test a virtual X screen and measures what programs draw on it. XServer::start launches
 * Xvfb, learns its display number through a pipe and opens an Xlib connection, which is then used
 * to find windows by title, read their icons and copy their pixels. Clicks and resizes go through
 * xdotool processes instead. capture() turns a window's area of the screen into an Image, whose
 * searches count or bound the pixels matching a colour, either directly or as a blend over a
 * background.
 */
#include "tests/wine_setup/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stb_image_write.h>

// Xlib names its result type Status; from here on Status is ours.
#undef Status

extern char** environ;

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarvine::wine_test {

namespace {

using namespace std::chrono_literals;

// Xvfb as a child of the test; the display number it chose comes back on a pipe.
struct Xvfb {
  pid_t pid = 0;
  std::string display;
};

// On success the caller owns the process and has to end and reap it; on failure nothing is left
// running.
Result<Xvfb> start_xvfb(const fs::path& log, int width, int height) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of programs spawned by the test.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The copy made on descriptor 3 does not carry the close-on-exec flag, so it is the one that
  // stays open in Xvfb.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
  // With the test's own write end closed after the spawn, the read below gets end of file as soon
  // as Xvfb dies, instead of waiting out the 60 seconds.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return fail(std::string("cannot start Xvfb: ") + std::strerror(rc));
  }
  std::string number;
  const auto until = std::chrono::steady_clock::now() + 60s;
  // The number may arrive in pieces, so reading goes on to the newline: "99\n" gives ":99".
  // Polling in steps of 200 ms lets the deadline be checked while nothing arrives.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail("Xvfb gave no display number: " + read_file(log));
  }
  return Xvfb{pid, ":" + number};
}

std::string window_title(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so at most 4096 bytes of the title are read. A property of
  // another type yields no items, which leads to the older name below.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

}  // namespace

Rgb rgb(unsigned hex) {
  // Takes 0xRRGGBB: 0x0041CC gives 0, 65, 204.
  return {static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF), static_cast<int>(hex & 0xFF)};
}

bool close_to(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Tells whether p is colour laid over background with at least the given coverage, as in the
// smoothed edges of text. Each channel gives its own estimate of the coverage, and these must
// agree. For black on white, a pixel of 128 in all channels gives (128 - 255) / -255, about 0.5,
// so it passes for a coverage of 0.4 but not of 0.6.
bool blend_of(Rgb p, Rgb colour, Rgb background, double coverage) {
  const int pc[3] = {p.r, p.g, p.b}, fc[3] = {colour.r, colour.g, colour.b}, bc[3] = {background.r, background.g,
                                                                                      background.b};
  double low = 2, high = -1, sum = 0;
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    const int d = fc[k] - bc[k];
    // Where the two colours are close, one step of rounding shifts the estimate a lot: 0.25 at a
    // distance of 4, at most 0.025 from 40 up.
    if (std::abs(d) < 40) continue;
    const double a = static_cast<double>(pc[k] - bc[k]) / d;
    low = std::min(low, a);
    high = std::max(high, a);
    sum += a;
    ++n;
  }
  // With no channel far enough apart, the coverage cannot be measured and nothing matches.
  if (n == 0) return false;
  const double a = sum / n;
  for (int k = 0; k < 3; ++k) {
    // The channels left out above must still fit the mean coverage. With colour 100, background 80
    // and coverage 0.5 the expected value is 90, and 76 to 104 is accepted.
    if (std::abs(fc[k] - bc[k]) < 40 && std::abs(pc[k] - bc[k] - a * (fc[k] - bc[k])) > 14) return false;
  }
  // The limit of 1.08 allows a slight overshoot of the full colour; estimates more than 0.12 apart
  // mean a different hue.
  return low >= coverage && high <= 1.08 && high - low <= 0.12;
}

Box Image::ink(const Box& box, Rgb colour, Rgb background, double coverage) const {
  // Starts inside out, so the first match sets all four edges. x1 and y1 are one past the last
  // match: a single pixel at (5, 7) gives x0 5, y0 7, x1 6, y1 8.
  Box found{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, width); ++x) {
      if (!blend_of(at(x, y), colour, background, coverage)) continue;
      found.x0 = std::min(found.x0, x);
      found.y0 = std::min(found.y0, y);
      found.x1 = std::max(found.x1, x + 1);
      found.y1 = std::max(found.y1, y + 1);
    }
  }
  // An untouched x0 means no pixel matched.
  return found.x0 == INT32_MAX ? Box{} : found;
}

Rgb Image::at(int x, int y) const {
  // Rows are packed, three bytes a pixel: in an image 10 wide, (2, 1) starts at byte 36.
  // Coordinates are not checked here; the searches clip their box to the image first.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int Image::count(const Box& box, Rgb colour, int tolerance) const {
  int n = 0;
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, width); ++x) {
      if (close_to(at(x, y), colour, tolerance)) ++n;
    }
  }
  return n;
}

// Like ink(), but by plain closeness to one colour, so smoothed edge pixels outside the tolerance
// do not widen the box. One stray match anywhere in the searched area does.
Box Image::extent(const Box& box, Rgb colour, int tolerance) const {
  Box found{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, width); ++x) {
      if (!close_to(at(x, y), colour, tolerance)) continue;
      found.x0 = std::min(found.x0, x);
      found.y0 = std::min(found.y0, y);
      found.x1 = std::max(found.x1, x + 1);
      found.y1 = std::max(found.y1, y + 1);
    }
  }
  return found.x0 == INT32_MAX ? Box{} : found;
}

bool Image::save_png(const fs::path& file) const {
  if (width <= 0 || height <= 0) return false;
  return stbi_write_png(file.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

Result<std::unique_ptr<XServer>> XServer::start(const fs::path& folder, int width, int height) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto xvfb = start_xvfb(folder / "xvfb.log", width, height);
  if (!xvfb) return std::move(xvfb).take_error();
  // The server takes over the process before connecting, so that a failed connection below still
  // ends Xvfb through the destructor.
  std::unique_ptr<XServer> server(new XServer());
  server->pid_ = xvfb->pid;
  server->name_ = xvfb->display;
  server->folder_ = folder;
  // The server may take a moment to accept connections after naming its display.
  wait_until([&] { return (server->display_ = XOpenDisplay(server->name_.c_str())) != nullptr; }, 30s);
  if (!server->display_) return fail("cannot connect to Xvfb on " + server->name_);
  return server;
}

XServer::~XServer() {
  // The connection is closed while Xvfb still runs: by default Xlib ends the whole process when it
  // loses its server.
  if (display_) XCloseDisplay(display_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // This waitpid also reaps the process once it has ended, so the forced kill is only for one
    // that ignores SIGTERM for ten seconds.
    if (!wait_until([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
}

// Looks at direct children of the root window only. The title may be any part of the window's
// name, so an empty one matches the topmost viewable window.
std::optional<WindowBox> XServer::find_window(std::string_view title) {
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned int count = 0;
  XSync(display_, False);
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<WindowBox> found;
  // The index is lowered before use: three children are visited as 2, 1, 0, and a count of zero
  // never enters the loop.
  for (unsigned int i = count; i-- > 0 && !found;) {  // topmost first
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (window_title(display_, children[i]).find(title) == std::string::npos) continue;
    int x = 0, y = 0;
    Window child = 0;
    // Gives the screen position of the window's inner corner, without its border, which fits the
    // width and height stored beside it.
    XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
    found = WindowBox{children[i], x, y, attributes.width, attributes.height};
  }
  if (children) XFree(children);
  return found;
}

std::vector<std::pair<int, int>> XServer::icon_sizes(const WindowBox& window) {
  std::vector<std::pair<int, int>> sizes;
  const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window.id, icon, 0, 1 << 22, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      !data) {
    return sizes;
  }
  // width, height, then width x height pixels, image after image (longs).
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
    const unsigned long w = values[at], h = values[at + 1];
    // The loop condition guarantees at + 2 <= count, so the subtraction cannot wrap. An image
    // claiming more pixels than remain ends the list. A 16 x 16 icon takes 2 + 256 values, so the
    // next one starts at 258.
    if (w == 0 || h == 0 || w * h > count - at - 2) break;
    sizes.emplace_back(static_cast<int>(w), static_cast<int>(h));
    at += 2 + w * h;
  }
  XFree(data);
  return sizes;
}

Image XServer::capture(const WindowBox& window) {
  Image image;
  XSync(display_, False);
  const int screen_w = DisplayWidth(display_, DefaultScreen(display_));
  const int screen_h = DisplayHeight(display_, DefaultScreen(display_));
  // The area is cut to the screen because XGetImage fails with an X error for a rectangle reaching
  // outside it. On a screen 1024 wide, a window at x 900 with width 300 is captured 124 wide.
  const int x = std::clamp(window.x, 0, screen_w - 1), y = std::clamp(window.y, 0, screen_h - 1);
  const int w = std::min(window.width, screen_w - x), h = std::min(window.height, screen_h - y);
  if (w <= 0 || h <= 0) return image;
  // From the root window: what is on the screen, whatever draws it.
  XImage* shot = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!shot) return image;
  image.width = w;
  image.height = h;
  image.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  // Counts the zero bits below a channel's mask: 0xFF0000 gives 16. The masks come from the image,
  // so the channel order of the screen does not matter.
  const auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift(shot->red_mask), gs = shift(shot->green_mask), bs = shift(shot->blue_mask);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const unsigned long p = XGetPixel(shot, col, row);
      std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(row) * w + col) * 3];
      out[0] = static_cast<std::uint8_t>((p & shot->red_mask) >> rs);
      out[1] = static_cast<std::uint8_t>((p & shot->green_mask) >> gs);
      out[2] = static_cast<std::uint8_t>((p & shot->blue_mask) >> bs);
    }
  }
  XDestroyImage(shot);
  return image;
}

Status XServer::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // xdotool gets just these two variables; DISPLAY points it at this server and not at the desktop
  // of whoever runs the test.
  const std::vector<std::string> env = {"DISPLAY=" + name_, "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
  auto child = Child::start(argv, env, folder_ / ("xdotool" + std::to_string(++runs_) + ".out"));
  if (!child) return std::move(child).take_error();
  const auto code = (*child)->wait(30s);
  // Running out of time and a non-zero exit are reported alike. The message uses the first
  // argument, so args must not be empty.
  if (!code || *code != 0) return fail("xdotool " + args.front() + " failed: " + (*child)->output());
  return {};
}

// x and y count from the window's corner: (10, 20) in a window at (100, 50) clicks at (110, 70).
// With --sync the click waits until the pointer has moved.
Status XServer::click(const WindowBox& window, int x, int y) {
  return xdotool({"mousemove", "--sync", std::to_string(window.x + x), std::to_string(window.y + y), "click", "1"});
}

// The WindowBox passed in keeps its old size; call find_window again before capturing.
Status XServer::resize(const WindowBox& window, int width, int height) {
  return xdotool({"windowsize", "--sync", std::to_string(window.id), std::to_string(width), std::to_string(height)});
}

}  // namespace tarvine::wine_test
