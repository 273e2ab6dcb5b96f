// The window under a real X server (Xvfb): one screenshot per theme mode,
// probed where the header, tab bar and status bar put their colours.
#include <cstdlib>
#include <string>

#include <stb_image.h>

#include "feeder/panels.h"
#include "feeder/theme/palette.h"
#include "feeder/window_shell.h"
#include "tests/feeder_look/look_fixture.h"
#include "tests/feeder_look/xft_dpi.h"

namespace tarvine::look_test {
namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  Color32 at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], 255};
  }
};

Image load_png(const std::filesystem::path& file) {
  Image image;
  int channels = 0;
  unsigned char* data = stbi_load(file.string().c_str(), &image.width, &image.height, &channels, 4);
  if (!data) return image;
  image.rgba.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
  stbi_image_free(data);
  return image;
}

bool close_to(Color32 a, Color32 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Pixels in the rectangle within `tolerance` of `color`.
int count_near(const Image& image, int x0, int y0, int x1, int y1, Color32 color, int tolerance) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) {
      if (close_to(image.at(x, y), color, tolerance)) ++n;
    }
  }
  return n;
}

// Pixels in the rectangle that differ from the background: text was drawn.
int count_ink(const Image& image, int x0, int y0, int x1, int y1, Color32 background) {
  const int area = (x1 - x0) * (y1 - y0);
  return area - count_near(image, x0, y0, x1, y1, background, 6);
}

struct Shot {
  ThemeMode mode;
  AccentColor accent;
  bool compact;
  bool studio;
  MainTab tab;
  const char* file;
};

TEST(LookScreenshot, HeaderTabBarAndStatusBarInEveryMode) {
  WindowOptions options;
  options.title = "Tarvine look test";
  auto shell = WindowShell::open(options);
  if (!shell) GTEST_SKIP() << "no display: " << shell.error();
  const auto dir = fresh_temp_dir();
  auto created = FeederApp::create(test_services(dir, shell->get()));
  ASSERT_TRUE(created) << created.error();
  FeederApp& app = **created;
  app.config.enable_plugin_ipc = true;
  app.config.enable_ole_push = true;

  const Shot shots[] = {
      {ThemeMode::light, AccentColor::cyan, false, false, MainTab::LiveWatchlist, "look_light.png"},
      {ThemeMode::dark, AccentColor::rose, false, true, MainTab::ActivityLogs, "look_dark.png"},
      {ThemeMode::oled, AccentColor::amber, true, false, MainTab::ActivityLogs, "look_oled.png"},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.file);
    app.config.theme_mode = shot.mode;
    app.config.accent_color = shot.accent;
    app.config.compact_density = shot.compact;
    app.appearance_open = shot.studio;
    app.selected_tab = shot.tab;
    apply_look(app);
    const std::filesystem::path file = std::filesystem::current_path() / shot.file;
    ASSERT_TRUE((*shell)->run([&app] { app.update(); }, ScreenshotRequest{file, 6}));
    const Image image = load_png(file);
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 680);
    const ThemePalette p = build_theme_palette(shot.mode, shot.accent);
    const int header = static_cast<int>(app.layout.header_height);
    const int tabs_bottom = header + static_cast<int>(app.layout.tab_bar_height);
    const int status_top = 680 - static_cast<int>(app.layout.status_height);

    // The strip: primary at the left end, the accent at 42 %.
    EXPECT_TRUE(close_to(image.at(2, 0), p.primary, 40));
    EXPECT_TRUE(close_to(image.at(static_cast<int>(0.42f * 1280), 0), p.accent, 40));
    // The header's own fill between the brand and the actions.
    EXPECT_TRUE(close_to(image.at(640, header / 2), p.surface, 3));
    // Brand: "vine" in primary, the product name in the accent.
    EXPECT_GT(count_near(image, 60, 4, 380, header, p.primary, 24), 20);
    EXPECT_GT(count_near(image, 60, 4, 380, header, p.accent, 24), 20);
    EXPECT_GT(count_ink(image, 60, header / 2 + 4, 380, header - 2, p.surface), 100);  // tagline
    // The start button's fill at the right edge, the pill and the theme button left of it.
    EXPECT_GT(count_near(image, 1100, 4, 1262, header, p.primary, 3), 500);
    EXPECT_GT(count_ink(image, 900, 4, 1100, header, p.surface), 300);

    // Tab bar: the selected tab's label in the accent, the others in muted text.
    const int tab_x = shot.tab == MainTab::LiveWatchlist ? 18 : 560;
    EXPECT_GT(count_near(image, tab_x, header, tab_x + 140, tabs_bottom, p.accent, 30), 20);
    EXPECT_GT(count_near(image, 18, header, 700, tabs_bottom, p.text_muted, 30), 100);
    if (!shot.studio) {  // the studio floats over the tick counter
      EXPECT_GT(count_near(image, 1080, header, 1262, tabs_bottom, p.primary, 45), 8);
    }

    // Status bar: IPC in the success colour, OLE ON in the accent, the status
    // text, the links and the theme line.
    EXPECT_GT(count_near(image, 18, status_top, 160, 680, p.success_text, 30), 20);
    EXPECT_GT(count_near(image, 160, status_top, 320, 680, p.accent, 30), 20);
    EXPECT_GT(count_ink(image, 320, status_top + 4, 700, 676, p.surface), 200);
    // Small text: few pixels keep the exact colour, the border adds some more.
    EXPECT_GT(count_near(image, 1150, status_top, 1262, 680, p.accent, 70), 8);
    EXPECT_GT(count_ink(image, 900, status_top + 4, 1150, 676, p.surface), 200);
    EXPECT_GT(count_near(image, 900, status_top, 1090, 680, p.text_faint, 45), 5);

    if (shot.studio) {  // the studio's frame in the top-right corner
      EXPECT_TRUE(close_to(image.at(1262 - 150, 74 + 60), p.surface, 3));
    }
  }

  // A running, connected feed: the stop button in danger red and the pill in
  // the success colours.
  app.config.theme_mode = ThemeMode::light;
  app.config.compact_density = false;
  app.appearance_open = false;
  apply_look(app);
  app.stop_flag = make_stop_flag();
  app.stream_status = StreamStatus::connected();
  const std::filesystem::path file = std::filesystem::current_path() / "look_live.png";
  ASSERT_TRUE((*shell)->run([&app] { app.update(); }, ScreenshotRequest{file, 6}));
  const Image image = load_png(file);
  const ThemePalette p = build_theme_palette(ThemeMode::light, app.config.accent_color);
  const int header = static_cast<int>(app.layout.header_height);
  EXPECT_GT(count_near(image, 1100, 4, 1262, header, p.danger, 3), 500);
  EXPECT_EQ(count_near(image, 1100, 4, 1262, header, p.primary, 3), 0);
  EXPECT_GT(count_near(image, 880, 4, 1130, header, p.success_bg, 3), 300);
  EXPECT_GT(count_near(image, 880, 4, 1130, header, p.success_text, 40), 4);  // the dot
  app.stop_flag.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// At 150 % (Xft.dpi 144) the same window at 1.5 times the size: the same
// colours in the same places, every coordinate times 1.5.
TEST(LookScreenshotScaled, LightModeAtOneAndAHalf) {
  const auto resources = set_xft_dpi(144);
  if (!resources) GTEST_SKIP() << "no display";
  WindowOptions options;
  options.title = "Tarvine look test at 150 %";
  auto shell = WindowShell::open(options);
  if (!shell) GTEST_SKIP() << "no display: " << shell.error();
  ASSERT_EQ((*shell)->ui_scale(), 1.5f);
  const auto dir = fresh_temp_dir();
  AppServices services = test_services(dir, shell->get());
  services.ui_scale = (*shell)->ui_scale();
  auto created = FeederApp::create(std::move(services));
  ASSERT_TRUE(created) << created.error();
  FeederApp& app = **created;
  app.config.enable_plugin_ipc = true;
  app.config.enable_ole_push = true;
  app.config.theme_mode = ThemeMode::light;
  app.config.accent_color = AccentColor::cyan;
  apply_look(app);
  const std::filesystem::path file = std::filesystem::current_path() / "look_light_150.png";
  ASSERT_TRUE((*shell)->run([&app] { app.update(); }, ScreenshotRequest{file, 6}));
  const Image image = load_png(file);
  ASSERT_EQ(image.width, 1920);
  ASSERT_EQ(image.height, 1020);
  const ThemePalette p = build_theme_palette(ThemeMode::light, AccentColor::cyan);
  auto S = [](int v) { return v * 3 / 2; };
  const int header = static_cast<int>(app.layout.header_height);
  const int tabs_bottom = header + static_cast<int>(app.layout.tab_bar_height);
  const int status_top = 1020 - static_cast<int>(app.layout.status_height);
  EXPECT_NEAR(header, S(59), 1);
  EXPECT_NEAR(tabs_bottom, S(59 + 42), 2);

  // The strip, 2.5 points = 3.75 pixels high: primary, then the accent at 42 %.
  EXPECT_TRUE(close_to(image.at(3, 0), p.primary, 40));
  EXPECT_TRUE(close_to(image.at(3, 2), p.primary, 40));
  EXPECT_TRUE(close_to(image.at(static_cast<int>(0.42f * 1920), 0), p.accent, 40));
  EXPECT_TRUE(close_to(image.at(960, header / 2), p.surface, 3));
  // The logo's white frame at 27 pixels from the left; the mark inside it.
  EXPECT_GT(count_near(image, S(18), S(14), S(18) + S(40), S(14) + S(35), rgb(0xfefefe), 6), 50);
  EXPECT_GT(count_near(image, S(22), S(16), S(18) + S(38), S(14) + S(33), rgb(0x047857), 60), 30);
  // Brand in primary and the accent, the tagline below.
  EXPECT_GT(count_near(image, S(60), S(4), S(380), header, p.primary, 24), 45);
  EXPECT_GT(count_near(image, S(60), S(4), S(380), header, p.accent, 24), 45);
  EXPECT_GT(count_ink(image, S(60), header / 2 + S(4), S(380), header - 3, p.surface), 225);
  // The start button's fill at the right edge, the pill and the theme button left of it.
  EXPECT_GT(count_near(image, S(1100), S(4), S(1262), header, p.primary, 3), 1125);
  EXPECT_GT(count_ink(image, S(900), S(4), S(1100), header, p.surface), 675);
  // Tab bar: the selected tab in the accent, the others muted, the tick counter.
  EXPECT_GT(count_near(image, S(18), header, S(18 + 140), tabs_bottom, p.accent, 30), 45);
  EXPECT_GT(count_near(image, S(18), header, S(700), tabs_bottom, p.text_muted, 30), 225);
  EXPECT_GT(count_near(image, S(1080), header, S(1262), tabs_bottom, p.primary, 45), 18);
  // Status bar.
  EXPECT_GT(count_near(image, S(18), status_top, S(160), 1020, p.success_text, 30), 45);
  EXPECT_GT(count_near(image, S(160), status_top, S(320), 1020, p.accent, 30), 45);
  EXPECT_GT(count_ink(image, S(320), status_top + 6, S(700), 1014, p.surface), 450);
  EXPECT_GT(count_near(image, S(1150), status_top, S(1262), 1020, p.accent, 70), 18);
  EXPECT_GT(count_ink(image, S(900), status_top + 6, S(1150), 1014, p.surface), 450);
  // Nothing spills past the right edge: the last 18 points of the header
  // and the status bar are their plain fills.
  EXPECT_EQ(count_ink(image, 1920 - S(14), S(6), 1920 - 2, header - 4, p.surface), 0);
  EXPECT_EQ(count_ink(image, 1920 - S(14), status_top + 4, 1920 - 2, 1016, p.surface), 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace tarvine::look_test
