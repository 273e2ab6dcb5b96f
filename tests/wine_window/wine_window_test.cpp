// The Windows feeder (TarvineFeeder.exe) under Wine on a virtual X server of
// its own, driven from here as a user would: its window at 100 % and 150 %,
// a second feeder raising the first, the tray hiding and bringing back the
// window and ending the program, a click on a tab, and a user folder whose
// name is not ASCII keeping config.json.
//
// scripts/test-windows sets TARVINE_WINE_FEEDER (the program) and
// TARVINE_WINE_PREFIX (a prefix this program makes afresh) and runs it in a
// private network namespace; without them every case skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/config/records.h"
#include "feeder/theme/palette.h"
#include "tests/wine_window/wine_session.h"
#include "tests/wine_window/x_display.h"

namespace tarvine::wine_test {
namespace {

using namespace std::chrono_literals;

// Generous: Wine starts slowly on a busy machine; nothing waits this long
// when all is well.
constexpr auto kStartLimit = 120s;
constexpr auto kActionLimit = 60s;
constexpr std::string_view kTitleWord = "Tarvine v1.1.1";

struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1 << "]";
}

// The bounding box of the pixels of the rectangle near `color`.
Box box_near(const Picture& p, int x0, int y0, int x1, int y1, Color32 color, int tolerance) {
  Box box;
  for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
      if (!close_to(p.at(x, y), color, tolerance)) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

// The first row from `y` on (downwards for step 1, upwards for -1) at column
// `x` that is not `color`.
int first_row_not(const Picture& p, int x, int y, int step, Color32 color) {
  while (y >= 0 && y < p.height && close_to(p.at(x, y), color, 2)) y += step;
  return y;
}

// The first row from `y` down that starts three rows of `color` (an
// antialiased border may touch it in one).
int first_rows_of(const Picture& p, int x, int y, Color32 color) {
  for (; y + 2 < p.height; ++y) {
    if (close_to(p.at(x, y), color, 2) && close_to(p.at(x, y + 1), color, 2) &&
        close_to(p.at(x, y + 2), color, 2)) {
      return y;
    }
  }
  return p.height;
}

// Where the window's parts lie in a picture of it.
struct Layout {
  int header_bottom = 0;  // first row below the header's fill
  int tabs_bottom = 0;    // first row below the tab bar's fill
  int status_top = 0;     // first row of the status bar's fill
  Box start_button;       // the primary fill of "Start Live Feed"
  Box selected_tab;       // the accent label of the selected tab
  Box ticks;              // "Ticks Processed: 0" in primary
  Box ipc;                // "● IPC 127.0.0.1:19527" in the success colour
  Box cloud;              // "Tarvine Cloud ↗" in the accent
};

Layout measure(const Picture& p, const ThemePalette& palette) {
  Layout l;
  const int w = p.width, h = p.height;
  // Columns where the panels show only their fill.
  l.header_bottom = first_row_not(p, w / 2, 6, 1, palette.surface);
  // Past the border between the two, however thick the scale drew it.
  const int tab_fill = first_rows_of(p, w * 7 / 10, l.header_bottom, palette.surface_alt);
  l.tabs_bottom = first_row_not(p, w * 7 / 10, tab_fill, 1, palette.surface_alt);
  l.status_top = first_row_not(p, w * 7 / 10, h - 4, -1, palette.surface) + 1;
  l.start_button = box_near(p, w * 3 / 4, 3, w, l.header_bottom, palette.primary, 3);
  l.selected_tab = box_near(p, 0, l.header_bottom, w / 4, l.tabs_bottom, palette.accent, 30);
  l.ticks = box_near(p, w * 3 / 4, l.header_bottom, w, l.tabs_bottom, palette.primary, 45);
  l.ipc = box_near(p, 0, l.status_top, w / 8, h, palette.success_text, 30);
  l.cloud = box_near(p, w * 9 / 10, l.status_top, w, h, palette.accent, 40);
  return l;
}

// The light, cyan window of a fresh configuration at `scale`: the colours
// and the text of the header, the tab bar and the status bar where the
// layout puts them (the same probes as the Linux look tests).
void expect_light_window(const Picture& p, float scale) {
  const ThemePalette palette = build_theme_palette(ThemeMode::light, AccentColor::cyan);
  auto S = [scale](int points) { return static_cast<int>(points * scale); };
  const Layout l = measure(p, palette);
  const int w = p.width, h = p.height;

  // The strip along the top: primary at the left end, the accent at 42 %.
  EXPECT_TRUE(close_to(p.at(S(2), 0), palette.primary, 40));
  EXPECT_TRUE(close_to(p.at(static_cast<int>(0.42f * w), 0), palette.accent, 40));
  // The logo's white frame and its green mark.
  EXPECT_GT(count_near(p, S(18), S(14), S(58), S(49), rgb(0xfefefe), 6), S(50));
  EXPECT_GT(count_near(p, S(22), S(16), S(56), S(47), rgb(0x047857), 60), S(30));
  // Brand: "vine" in primary, the product name in the accent, the tagline.
  EXPECT_GT(count_near(p, S(60), S(4), S(380), l.header_bottom, palette.primary, 24), S(20));
  EXPECT_GT(count_near(p, S(60), S(4), S(380), l.header_bottom, palette.accent, 24), S(20));
  EXPECT_GT(count_ink(p, S(60), l.header_bottom / 2 + S(4), S(380), l.header_bottom - 2,
                      palette.surface),
            S(100));
  // The start button at the right edge, the pill and the theme button left of it.
  EXPECT_GT(count_near(p, S(1100), S(4), S(1262), l.header_bottom, palette.primary, 3), S(500));
  EXPECT_GT(count_ink(p, S(900), S(4), S(1100), l.header_bottom, palette.surface), S(300));
  // Tab bar: the selected tab in the accent, the others muted, the counter.
  EXPECT_GT(count_near(p, S(18), l.header_bottom, S(158), l.tabs_bottom, palette.accent, 30), S(20));
  EXPECT_GT(count_near(p, S(18), l.header_bottom, S(700), l.tabs_bottom, palette.text_muted, 30),
            S(100));
  EXPECT_FALSE(l.ticks.empty());
  // Status bar: IPC in the success colour, OLE ON in the accent, the status
  // text, the links and the theme line.
  EXPECT_GT(count_near(p, S(18), l.status_top, S(160), h, palette.success_text, 30), S(20));
  EXPECT_GT(count_near(p, S(160), l.status_top, S(320), h, palette.accent, 30), S(20));
  EXPECT_GT(count_ink(p, S(320), l.status_top + 4, S(700), h - 4, palette.surface), S(200));
  EXPECT_GT(count_near(p, S(1150), l.status_top, S(1262), h, palette.accent, 70), S(8));
  EXPECT_GT(count_ink(p, S(900), l.status_top + 4, S(1150), h - 4, palette.surface), S(200));
  // Nothing spills past the right edge: the last points of the header and
  // the status bar are their plain fills.
  EXPECT_EQ(count_ink(p, w - S(14), S(6), w - 2, l.header_bottom - 4, palette.surface), 0);
  EXPECT_EQ(count_ink(p, w - S(14), l.status_top + 4, w - 2, h - 4, palette.surface), 0);
}

// `scaled` is `base` at 1.5 times the size, within a few pixels of rounding
// and font hinting.
void expect_scaled(const Layout& base, const Layout& scaled) {
  auto near = [](int at_one, int at_one_and_half, const char* what) {
    const double want = at_one * 1.5;
    EXPECT_NEAR(at_one_and_half, want, 3.0 + 0.02 * want) << what;
  };
  auto near_box = [&near](const Box& a, const Box& b, const char* what) {
    ASSERT_FALSE(a.empty()) << what;
    ASSERT_FALSE(b.empty()) << what;
    SCOPED_TRACE(testing::Message() << what << " " << a << " at 150 %: " << b);
    near(a.x0, b.x0, "left");
    near(a.y0, b.y0, "top");
    near(a.x1 + 1, b.x1 + 1, "right");
    near(a.y1 + 1, b.y1 + 1, "bottom");
  };
  near(base.header_bottom, scaled.header_bottom, "header");
  near(base.tabs_bottom, scaled.tabs_bottom, "tab bar");
  near(base.status_top, scaled.status_top, "status bar");
  near_box(base.start_button, scaled.start_button, "start button");
  near_box(base.selected_tab, scaled.selected_tab, "selected tab");
  near_box(base.ticks, scaled.ticks, "tick counter");
  near_box(base.ipc, scaled.ipc, "IPC address");
  near_box(base.cloud, scaled.cloud, "cloud link");
}

nlohmann::json read_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, false);
}

class WineWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setup_ = WineSetup::from_env();
    if (setup_.feeder.empty() || setup_.prefix.empty()) return;
    prefix_ = new WinePrefix(setup_.prefix);
    boot_error_ = prefix_->boot();
    // There is no window manager: Wine draws the window frames itself, so
    // the minimize button is there to be clicked.
    if (boot_error_.empty() &&
        !prefix_->set_user_value("Software\\Wine\\X11 Driver", "Decorated", "REG_SZ", "N")) {
      boot_error_ = "cannot set Wine's Decorated";
    }
  }

  static void TearDownTestSuite() {
    if (prefix_) {
      prefix_->kill_server();
      // Over a gigabyte, made afresh by the next run; the pictures and logs
      // stay beside it.
      std::error_code ec;
      std::filesystem::remove_all(prefix_->path(), ec);
    }
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override {
    if (!prefix_) {
      GTEST_SKIP() << "TARVINE_WINE_FEEDER (TarvineFeeder.exe) and TARVINE_WINE_PREFIX (a Wine "
                      "prefix to make) are not set; scripts/test-windows runs these";
    }
    ASSERT_EQ(boot_error_, "");
    ASSERT_TRUE(std::filesystem::is_regular_file(setup_.feeder)) << setup_.feeder;
    // Every case starts without an earlier feeder's programs or data.
    prefix_->kill_server();
    std::error_code ec;
    std::filesystem::remove_all(data_folder(), ec);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    out_ = setup_.prefix.parent_path() / (setup_.prefix.filename().string() + "-out") / info->name();
    std::filesystem::remove_all(out_, ec);
    std::filesystem::create_directories(out_, ec);
  }

  void TearDown() override {
    if (prefix_) prefix_->kill_server();
  }

  // Wine's DPI for the programs started next; a new prefix has 96.
  static bool use_log_pixels(int dpi) {
    if (dpi == log_pixels_) return true;
    if (!prefix_->set_log_pixels(dpi)) return false;
    log_pixels_ = dpi;
    return true;
  }

  static std::filesystem::path data_folder() {
    return prefix_->roaming_app_data() / "TarvineFeeder";
  }

  // `wine TarvineFeeder.exe` on the screen, with `extra` in its environment.
  Child start_feeder(const VirtualScreen& screen, const std::string& log_name, Env extra = {}) {
    Env env = prefix_->env(screen.display());
    for (auto& [name, value] : extra) env[name] = value;
    return Child({"wine", setup_.feeder.string()}, env, out_ / log_name);
  }

  // One screenshot of the window drawn by the program itself.
  Picture screenshot(const VirtualScreen& screen, const std::string& name) {
    const std::filesystem::path file = out_ / name;
    Child feeder = start_feeder(screen, name + ".log",
                                {{"TARVINE_SCREENSHOT", WinePrefix::windows_path(file)}});
    EXPECT_TRUE(feeder.started());
    const std::optional<int> status = feeder.wait_for(kStartLimit);
    EXPECT_EQ(status, 0) << "see " << (out_ / (name + ".log"));
    return load_png(file);
  }

  // The feeder's frame once it is on the screen (`shown`) or off it.
  static std::optional<XWindowInfo> wait_for_feeder(const XDisplay& x, bool shown,
                                                    std::chrono::milliseconds limit) {
    std::optional<XWindowInfo> found;
    const bool ok = wait_until(
        [&] {
          found = x.find(kTitleWord);
          return found && found->viewable == shown;
        },
        limit);
    return ok ? found : std::nullopt;
  }

  // The client area of a frame Wine drew: its largest child window.
  static std::optional<XWindowInfo> client_of(const XDisplay& x, const XWindowInfo& frame) {
    std::optional<XWindowInfo> best;
    for (const XWindowInfo& child : x.children(frame.id)) {
      if (!best || child.width * child.height > best->width * best->height) best = child;
    }
    return best;
  }

  // The window's content is drawn: the header's fill at its middle.
  static bool drawn(const XDisplay& x, const XWindowInfo& client, Color32 surface) {
    const Picture p = x.capture(client);
    return !p.empty() && close_to(p.at(p.width / 2, 30), surface, 3);
  }

  static bool click(const VirtualScreen& screen, int x, int y, int button = 1) {
    return xdotool(screen.display(), {"mousemove", "--sync", std::to_string(x), std::to_string(y),
                                      "click", std::to_string(button)});
  }

  // The minimize button of the frame Wine draws at 100 %: from the right a
  // 4-pixel border and 2 more, close, a 2-pixel gap, maximize, minimize (16
  // pixels each), in the 4-pixel border's caption row.
  static bool click_minimize(const VirtualScreen& screen, const XWindowInfo& frame) {
    return click(screen, frame.x + frame.width - 4 - 2 - 16 - 2 - 16 - 8, frame.y + 4 + 9);
  }

  static inline WineSetup setup_;
  static inline WinePrefix* prefix_ = nullptr;
  static inline std::string boot_error_;
  static inline int log_pixels_ = 96;
  std::filesystem::path out_;
};

// The same window at 100 % and at 150 % (Wine's LogPixels 96 and 144): the
// same colours and text in the same places, every place 1.5 times as far
// from the corner, nothing cut off at the right or the bottom.
TEST_F(WineWindow, ScreenshotsAtOneHundredAndOneHundredFiftyPercent) {
  struct Case {
    int log_pixels;
    float scale;
    int width, height;
    const char* file;
  };
  const Case cases[] = {{96, 1.0f, 1280, 680, "window_100.png"},
                        {144, 1.5f, 1920, 1020, "window_150.png"}};
  const ThemePalette palette = build_theme_palette(ThemeMode::light, AccentColor::cyan);
  std::vector<Layout> layouts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(use_log_pixels(c.log_pixels));
    VirtualScreen screen(2200, 1300);
    ASSERT_TRUE(screen.ok());
    const Picture picture = screenshot(screen, c.file);
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    expect_light_window(picture, c.scale);
    layouts.push_back(measure(picture, palette));
    prefix_->kill_server();
  }
  const Layout& base = layouts[0];
  EXPECT_NEAR(base.header_bottom, 59, 2);
  EXPECT_NEAR(base.tabs_bottom, 101, 3);
  expect_scaled(base, layouts[1]);
}

// A profile folder named "Jürgen Ωmega" (outside the Western code page):
// config.json is written there, read back at the next start and written
// again.
TEST_F(WineWindow, ConfigInANonAsciiUserFolder) {
  ASSERT_TRUE(use_log_pixels(96));
  VirtualScreen screen(1600, 1000);
  ASSERT_TRUE(screen.ok());
  const std::filesystem::path config = data_folder() / "config.json";

  ASSERT_FALSE(screenshot(screen, "first.png").empty());
  ASSERT_TRUE(std::filesystem::is_regular_file(config)) << config;
  nlohmann::json saved = read_json(config);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["theme_mode"], theme_mode_name(ThemeMode::light));

  saved["theme_mode"] = theme_mode_name(ThemeMode::dark);
  saved["accent_color"] = accent_color_name(AccentColor::rose);
  {
    std::ofstream out(config, std::ios::binary | std::ios::trunc);
    out << saved.dump(2);
  }
  prefix_->kill_server();

  // The dark, rose window shows the file was read.
  const Picture dark = screenshot(screen, "second.png");
  ASSERT_EQ(dark.width, 1280);
  const ThemePalette palette = build_theme_palette(ThemeMode::dark, AccentColor::rose);
  EXPECT_TRUE(close_to(dark.at(640, 30), palette.surface, 3));
  EXPECT_GT(count_near(dark, 60, 4, 380, 59, palette.accent, 24), 20);
  EXPECT_GT(count_near(dark, 60, 4, 380, 59, palette.primary, 24), 20);

  const nlohmann::json again = read_json(config);
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(again["theme_mode"], theme_mode_name(ThemeMode::dark));
  EXPECT_EQ(again["accent_color"], accent_color_name(AccentColor::rose));
  for (const auto& entry : std::filesystem::directory_iterator(data_folder())) {
    EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos)
        << entry.path();
  }
}

// Two real feeders: the second one brings the first forward (from behind
// another program's window, and from the tray) and exits 0. Minimizing hides
// the window while the tray icon is there; a click on the icon or its menu's
// "Show Tarvine ZuriZure" brings it back, drawn; the menu's "Exit" ends the
// program with 0 and takes the icon away.
TEST_F(WineWindow, SecondFeederAndTrayBringTheWindowBack) {
  ASSERT_TRUE(use_log_pixels(96));
  VirtualScreen screen(1600, 1000);
  ASSERT_TRUE(screen.ok());
  const auto x = XDisplay::open(screen.display());
  ASSERT_TRUE(x);
  const Color32 surface = build_theme_palette(ThemeMode::light, AccentColor::cyan).surface;

  Child first = start_feeder(screen, "first.log");
  std::optional<XWindowInfo> frame = wait_for_feeder(*x, true, kStartLimit);
  ASSERT_TRUE(frame) << "no feeder window; see " << (out_ / "first.log");
  std::optional<XWindowInfo> client = client_of(*x, *frame);
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_until([&] { return drawn(*x, *client, surface); }, kActionLimit));

  // Hidden, not merely minimized: only the tray (or a second feeder) brings it back.
  auto minimize = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(click_minimize(screen, *frame));
    ASSERT_TRUE(wait_for_feeder(*x, false, kActionLimit)) << "the window stayed on the screen";
  };
  auto expect_back = [&](const char* step) {
    SCOPED_TRACE(step);
    frame = wait_for_feeder(*x, true, kActionLimit);
    ASSERT_TRUE(frame) << "the window did not come back";
    client = client_of(*x, *frame);
    ASSERT_TRUE(client);
    EXPECT_TRUE(wait_until([&] { return drawn(*x, *client, surface); }, kActionLimit));
    save_png(x->capture(0, 0, 1600, 1000), out_ / (std::string(step) + ".png"));
  };

  // Wine paints the caption of the active window in its own colour.
  auto caption = [&] { return x->capture(*frame).at(frame->width - 80, 6); };
  auto on_top = [&] {
    std::optional<XWindowInfo> top;
    for (const XWindowInfo& w : x->top_windows()) {
      if (w.viewable && !w.override_redirect) top = w;
    }
    return top && top->id == frame->id;
  };
  const Color32 active_caption = caption();

  // A second feeder while the first is shown behind another program's
  // window: the first comes to the front and becomes the active window.
  {
    Child notepad({"wine", "notepad"}, prefix_->env(screen.display()), out_ / "notepad.log");
    ASSERT_TRUE(wait_until([&] { return !close_to(caption(), active_caption, 0); }, kStartLimit))
        << "another window did not become active";
    EXPECT_FALSE(on_top());
    Child second = start_feeder(screen, "second_behind.log");
    EXPECT_EQ(second.wait_for(kStartLimit), 0) << "see " << (out_ / "second_behind.log");
    EXPECT_TRUE(wait_until([&] { return close_to(caption(), active_caption, 0) && on_top(); },
                           kActionLimit))
        << "the first feeder did not come forward";
    save_png(x->capture(0, 0, 1600, 1000), out_ / "raised in front.png");
    notepad.stop();
  }

  // A second feeder while the first is hidden to the tray.
  minimize("before the second feeder");
  {
    Child second = start_feeder(screen, "second.log");
    EXPECT_EQ(second.wait_for(kStartLimit), 0) << "see " << (out_ / "second.log");
  }
  expect_back("raised by the second feeder");
  EXPECT_TRUE(close_to(caption(), active_caption, 0));
  EXPECT_EQ(first.wait_for(0ms), std::nullopt) << "the first feeder ended";
  // The second one opened no window of its own.
  int feeders = 0;
  for (const XWindowInfo& w : x->top_windows()) {
    if (w.name.find(kTitleWord) != std::string::npos && w.viewable) ++feeders;
  }
  EXPECT_EQ(feeders, 1);

  // The tray icon: Wine shows it in its own tray window. Its picture is
  // whatever differs from the tray's background below the caption.
  auto tray_icon = [&]() -> std::optional<std::pair<int, int>> {
    const std::optional<XWindowInfo> tray = x->find("Wine System Tray");
    if (!tray || !tray->viewable) return std::nullopt;
    const Picture p = x->capture(*tray);
    const int top = 4 + 19, bottom = p.height - 4;
    const Color32 background = p.at(p.width - 6, bottom - 2);
    Box icon;
    for (int y = top; y < bottom; ++y) {
      for (int col = 4; col < p.width - 4; ++col) {
        if (close_to(p.at(col, y), background, 8)) continue;
        icon.x0 = std::min(icon.x0, col);
        icon.y0 = std::min(icon.y0, y);
        icon.x1 = std::max(icon.x1, col);
        icon.y1 = std::max(icon.y1, y);
      }
    }
    if (icon.empty()) return std::nullopt;
    return std::pair{tray->x + (icon.x0 + icon.x1) / 2, tray->y + (icon.y0 + icon.y1) / 2};
  };
  // The icon's menu; clicks the item at `fraction` of the menu's height.
  auto menu_choice = [&](double fraction) {
    const auto icon = tray_icon();
    ASSERT_TRUE(icon) << "no tray icon";
    ASSERT_TRUE(click(screen, icon->first, icon->second, 3));
    std::optional<XWindowInfo> menu;
    ASSERT_TRUE(wait_until(
        [&] {
          menu.reset();
          for (const XWindowInfo& w : x->top_windows()) {
            if (w.override_redirect && w.viewable && w.width > 40 && w.height > 30) menu = w;
          }
          return menu.has_value();
        },
        kActionLimit))
        << "no menu";
    save_png(x->capture(0, 0, 1600, 1000), out_ / "menu.png");
    ASSERT_TRUE(click(screen, menu->x + menu->width / 2,
                      menu->y + static_cast<int>(menu->height * fraction)));
  };

  minimize("before the icon's click");
  {
    const auto icon = tray_icon();
    ASSERT_TRUE(icon) << "no tray icon";
    ASSERT_TRUE(click(screen, icon->first, icon->second));
  }
  expect_back("shown by the icon's click");

  minimize("before the menu's Show");
  menu_choice(0.22);  // "Show Tarvine ZuriZure", the first item
  expect_back("shown by the menu");

  minimize("before the menu's Exit");
  menu_choice(0.8);  // "Exit", the last item
  EXPECT_EQ(first.wait_for(kActionLimit), 0) << "see " << (out_ / "first.log");
  EXPECT_TRUE(wait_until([&] { return !x->find(kTitleWord); }, kActionLimit));
  EXPECT_TRUE(wait_until([&] { return !tray_icon(); }, kActionLimit)) << "the icon stayed";
}

// A press and release that arrive together select the tab in the frame
// they reach: a click on "Activity Logs" shows that tab.
TEST_F(WineWindow, TabClickShowsTheTab) {
  ASSERT_TRUE(use_log_pixels(96));
  VirtualScreen screen(1600, 1000);
  ASSERT_TRUE(screen.ok());
  const auto x = XDisplay::open(screen.display());
  ASSERT_TRUE(x);
  const ThemePalette palette = build_theme_palette(ThemeMode::light, AccentColor::cyan);

  Child feeder = start_feeder(screen, "feeder.log");
  const std::optional<XWindowInfo> frame = wait_for_feeder(*x, true, kStartLimit);
  ASSERT_TRUE(frame) << "no feeder window; see " << (out_ / "feeder.log");
  const std::optional<XWindowInfo> client = client_of(*x, *frame);
  ASSERT_TRUE(client);
  ASSERT_EQ(client->width, 1280);
  ASSERT_TRUE(wait_until([&] { return drawn(*x, *client, palette.surface); }, kActionLimit));

  // The tab bar between the header (59 points) and its own bottom (101).
  auto tab_accent = [&](const Picture& p, int x0, int x1) {
    return count_near(p, x0, 62, x1, 98, palette.accent, 30);
  };
  const Picture before = x->capture(*client);
  save_png(before, out_ / "before.png");
  EXPECT_GT(tab_accent(before, 18, 158), 20);  // Live Watchlist & Feed
  EXPECT_LT(tab_accent(before, 570, 690), 5);  // Activity Logs (3)

  ASSERT_TRUE(click(screen, client->x + 626, client->y + 80));
  Picture after;
  EXPECT_TRUE(wait_until(
      [&] {
        after = x->capture(*client);
        return tab_accent(after, 570, 690) > 20;
      },
      kActionLimit))
      << "the click did not select the tab";
  save_png(after, out_ / "after.png");
  EXPECT_LT(tab_accent(after, 18, 158), 5);
  // The dashboard cards under the tab bar gave way to the log's card.
  EXPECT_NE(count_ink(before, 18, 110, 1262, 190, palette.app_bg),
            count_ink(after, 18, 110, 1262, 190, palette.app_bg));
}

}  // namespace
}  // namespace tarvine::wine_test

