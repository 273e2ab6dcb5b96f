// The explorer tab in the real window under Xvfb, with a small master, a
// download running and a fresh add: one screenshot per theme mode, probed
// for the busy text left of the download button and the add confirmation.
#include <cstdlib>
#include <string>

#include <stb_image.h>

#include "feeder/panels.h"
#include "feeder/theme/palette.h"
#include "feeder/window_shell.h"
#include "tests/feeder_explorer/explorer_fixture.h"
#include "tests/feeder_look/look_fixture.h"

namespace tarvine::explorer_test {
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

int count_near(const Image& image, int x0, int y0, int x1, int y1, Color32 color, int tolerance) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) {
      const Color32 c = image.at(x, y);
      if (std::abs(c.r - color.r) <= tolerance && std::abs(c.g - color.g) <= tolerance &&
          std::abs(c.b - color.b) <= tolerance) {
        ++n;
      }
    }
  }
  return n;
}

// Far-dated contracts, so the rows stay unexpired whatever today is.
std::vector<InstrumentRecord> far_master() {
  return {
      record("13", "NIFTY", "NIFTY", "NIFTY 50", "IDX_I", "INDEX"),
      record("2885", "RELIANCE", "RELIANCE", "RELIANCE INDUSTRIES", "NSE_EQ", "EQ"),
      record("3045", "SBIN", "SBIN", "STATE BANK OF INDIA", "NSE_EQ", "EQ"),
      record("35001", "NIFTY-Dec2098-FUT", "NIFTY98DECFUT", "NIFTY", "NSE_FO", "FUT",
             "2098-12-24", 75),
      record("35002", "BANKNIFTY-Dec2098-FUT", "BANKNIFTY98DECFUT", "BANKNIFTY", "NSE_FO", "FUT",
             "2098-12-24", 30),
      record("43000", "NIFTY-Dec2098-25600-CE", "NIFTY24DEC9825600CE", "NIFTY", "NSE_FO", "CE",
             "2098-12-24", 75),
      record("43001", "NIFTY-Dec2098-25600-PE", "NIFTY24DEC9825600PE", "NIFTY", "NSE_FO", "PE",
             "2098-12-24", 75),
      record("42000", "CRUDEOIL-Dec2098-FUT", "CRUDEOIL98DECFUT", "CRUDEOIL", "MCX_COMM", "FUT",
             "2098-12-17", 100),
  };
}

TEST(ExplorerScreenshot, BusyDownloadAndAddFeedbackInEveryMode) {
  WindowOptions options;
  options.title = "Tarvine explorer test";
  auto shell = WindowShell::open(options);
  if (!shell) GTEST_SKIP() << "no display: " << shell.error();
  const auto dir = look_test::fresh_temp_dir();
  auto created = FeederApp::create(look_test::test_services(dir, shell->get()));
  ASSERT_TRUE(created) << created.error();
  FeederApp& app = **created;
  app.config.watchlist.clear();
  app.apply_scrip_master(far_master());
  app.selected_tab = MainTab::ScripExplorer;
  app.scrip_loading = true;

  for (const ThemeMode mode : kAllThemeModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    app.config.theme_mode = mode;
    app.config.compact_density = mode == ThemeMode::oled;
    apply_look(app);
    app.config.watchlist.clear();
    app.add_to_watchlist(far_master()[1], false);  // RELIANCE: the feedback shows

    const std::string name = std::string("explorer_") +
                             std::string(theme_mode_display(mode)) + ".png";
    const std::filesystem::path file = std::filesystem::current_path() / name;
    ASSERT_TRUE((*shell)->run([&app] { app.update(); }, ScreenshotRequest{file, 6}));
    const Image image = load_png(file);
    ASSERT_EQ(image.width, 1280);

    const ThemePalette p = build_theme_palette(mode, app.config.accent_color);
    // The busy text stands left of the spinner and the "Downloading..."
    // button at the right edge of the title row.
    EXPECT_GT(count_near(image, 900, 95, 1140, 175, p.warning_text, 40), 20);
    EXPECT_EQ(count_near(image, 1140, 95, 1280, 175, p.warning_text, 40), 0);
    // The add confirmation in the filter row.
    EXPECT_GT(count_near(image, 600, 150, 1280, 260, p.success_text, 40), 20);
  }
}

}  // namespace
}  // namespace tarvine::explorer_test
