// The setup window under Wine on its own X server: the screenshot checked by
// its colours and by the widths of its texts (measured with the setup's own
// fonts by the probe), the Install and Uninstall Now buttons clicked with
// xdotool, and the log lines read back line by line in order.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <sstream>

#include "core/config/config_codec.h"
#include "tests/wine_setup/setup_checks.h"
#include "tests/wine_setup/x_display.h"

namespace tarvine::wine_test {
namespace {

using namespace std::chrono_literals;

// Image checks match pixels against these exact colours, most with a small tolerance, so a change
// to the setup's palette has to be repeated here. kPanel is looked for as the page background, and
// kBrand, kAccent and kDanger as button fills.
const Rgb kBrand = rgb(0x10B981), kAccent = rgb(0x0284C7), kSecondary = rgb(0x64748B), kText = rgb(0x0F172A),
          kPanel = rgb(0xEEF2F7), kWhite = rgb(0xFFFFFF), kDanger = rgb(0xDC2626);
// Both labels serve as keys into Layout::widgets, so they must equal the probe's label text byte
// for byte, including the arrow and the space after it.
const char* kInstallButton = "\u2B07 Install Tarvine ZuriZure Now";
const char* kLaunchBox = "Launch Tarvine AmiBroker ZuriZure when installation completes";

struct Text {
  std::string family;  // "inter" or "sora"
  float size;
  std::string text;
};

// The page as the setup lays it out at a window size, and text widths with
// its fonts: the probe runs the setup's own page code in a headless frame.
struct Layout {
  // Keyed by the widget's label, in window pixels for the size passed to layout(). The boxes tell
  // the tests where to click and which area of a capture to count colours in.
  std::map<std::string, Box> widgets;
  // Kept in the order the texts were asked, since callers pick widths by index: header texts
  // first, then the log lines.
  std::vector<float> widths;  // one per asked text
};

Layout layout(WinePrefix& prefix, const char* mode, int width, int height,
              const std::vector<Text>& texts) {
  // The texts travel in a file inside the prefix, one per line as family, size and text separated
  // by tabs. A text must therefore hold no tab or newline, or the probe's answer would no longer
  // line up with the request.
  std::string asked;
  for (const auto& t : texts) asked += fmt::format("{}\t{}\t{}\n", t.family, t.size, t.text);
  write_file(prefix.unix_path("C:\\tarvine-probe\\texts.txt"), asked);
  auto read = probe(prefix,
                    {"layout", mode, std::to_string(width), std::to_string(height), "C:\\tarvine-probe\\texts.txt"});
  EXPECT_TRUE(read.ok()) << read.error();
  Layout out;
  // A non-void function cannot use ASSERT, so a failed probe is recorded above and an empty Layout
  // goes back. Callers stop at their own ASSERT on widgets.count before reading a box or a width.
  if (!read) return out;
  std::istringstream in(*read);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    // A widget line carries four numbers before the tab and the label after it. "widget=20 100.4
    // 280 138.6", a tab and "Uninstall Now" give Box{20, 100, 280, 139} under that label; 7 is the
    // length of "widget=".
    if (line.rfind("widget=", 0) == 0 && tab != std::string::npos) {
      float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      std::istringstream numbers(line.substr(7, tab - 7));
      numbers >> x0 >> y0 >> x1 >> y1;
      out.widgets[line.substr(tab + 1)] = Box{static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                                              static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))};
    } else if (line.rfind("text=", 0) == 0 && tab != std::string::npos) {
      // The width stands between "text=" (5 characters) and the tab.
      out.widths.push_back(std::stof(line.substr(5, tab - 5)));
    }
  }
  // One missing or extra answer would shift each later index and compare log lines with the wrong
  // widths, so the counts must agree.
  EXPECT_EQ(out.widths.size(), texts.size());
  return out;
}

const Rgb kLogLine = rgb(0x059669);

// A coloured button as drawn, also under the pointer (its fill times 1.08).
Rgb hovered(Rgb c) {
  // Each channel is scaled, rounded to nearest and capped at 255. kBrand (16, 185, 129) becomes
  // (17, 200, 139), while white stays white.
  const auto up = [](int v) { return std::min(255, static_cast<int>(static_cast<float>(v) * 1.08f + 0.5f)); };
  return {up(c.r), up(c.g), up(c.b)};
}
int fill_count(const Image& image, const Box& box, Rgb colour) {
  // A click leaves the pointer over the button, so a test cannot know which shade it will capture.
  // Both are counted and summed; for the fills used here the shades lie well apart (green 185
  // against 200 for kBrand), so no pixel matches both.
  return image.count(box, colour, 3) + image.count(box, hovered(colour), 3);
}
Box fill_extent(const Image& image, const Box& box, Rgb colour) {
  const Box a = image.extent(box, colour, 3), b = image.extent(box, hovered(colour), 3);
  // A button is drawn in one shade at a time, so the wider extent is the real one and the other
  // comes from stray pixels or nothing.
  return a.width() >= b.width() ? a : b;
}

// Smoothed glyph edges are mixtures of the text colour and the white behind it. Accepting blends
// as well as the pure colour keeps the measured width close to the full width of the text.
bool log_ink(Rgb p) { return blend_of(p, kLogLine, kWhite, 0.3); }

// One box per log line: the rows holding log ink, grouped, with their ink's extent.
std::vector<Box> log_lines(const Image& image, int top) {
  std::vector<Box> lines;
  Box current{};
  // True while the scan is inside a group of inked rows; current then holds the box grown so far.
  bool open = false;
  for (int y = top; y < image.height; ++y) {
    // Start values for an empty row: x1 stays -1 if no pixel matches, which is the test for a
    // blank row below.
    int x0 = image.width, x1 = -1;
    for (int x = 0; x < image.width; ++x) {
      if (!log_ink(image.at(x, y))) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
    }
    // A blank row closes the group. Lines are told apart by the empty rows between them, so a log
    // line that wraps would count as two.
    if (x1 < 0) {
      if (open) lines.push_back(current);
      open = false;
      continue;
    }
    if (!open) current = Box{x0, y, x1, y + 1};
    current.x0 = std::min(current.x0, x0);
    current.x1 = std::max(current.x1, x1);
    // Box edges are exclusive on the right and bottom, so ink in rows 100 to 109 gives y0 = 100
    // and y1 = 110.
    current.y1 = y + 1;
    open = true;
  }
  // Closes a group that reaches the last row of the image, where no blank row follows.
  if (open) lines.push_back(current);
  return lines;
}

// Captures until `ready` holds for the picture (the window draws when it gets to it).
Image wait_for_picture(XServer& x, const std::string& title, const std::function<bool(const Image&)>& ready,
                       std::chrono::seconds deadline, WindowBox* window = nullptr) {
  // The last capture is returned even when the deadline passes, so callers repeat the important
  // conditions as assertions, and a saved screenshot shows what was there instead.
  Image last;
  wait_until(
      [&] {
        // Looked up again on each poll because the window may move or change size between
        // captures. The caller's window box is refreshed along with it, which keeps later clicks
        // aimed at the current position.
        auto found = x.find_window(title);
        if (!found) return false;
        if (window) *window = *found;
        last = x.capture(*found);
        return ready(last);
      },
      deadline);
  return last;
}

void save(const WinePrograms& programs, const Image& image, const std::string& name) {
  const fs::path folder = programs.work / "screenshots";
  fs::create_directories(folder);
  image.save_png(folder / name);
}

// The widths of the ink of each line against the text widths, in order.
void expect_log_lines(const std::vector<Box>& seen, const std::vector<float>& widths, std::size_t first) {
  // Skips the header texts at the front of widths: with 12 widths and first = 3, nine lines are
  // expected. ASSERT leaves this helper on a mismatch, so the loop never indexes past the widths.
  ASSERT_EQ(seen.size(), widths.size() - first) << "log lines on the screen";
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Ink is the advance less the outer glyphs' side bearings.
    EXPECT_NEAR(seen[i].width(), widths[first + i], 5.0) << "log line " << i + 1;
  }
}

std::string config_text(const std::string& amibroker) {
  AppConfig config = default_app_config();
  config.amibroker_path = amibroker;
  // A loopback address, so the feeder started by these tests does not talk to a real platform
  // server.
  config.tarvine_platform_url = "https://127.0.0.1:9";
  auto text = render_app_config(config);
  return text.ok() ? *text : std::string();
}

// Follows one window through its whole life: resize, check the page, clear the launch box,
// install, compare the log, then launch and exit. Each step waits for the picture the next one
// needs, because clicks use positions taken from the probe or from the latest capture.
TEST(WineSetupWindow, InstallFromTheWindowThenLaunchTheFeeder) {
  TARVINE_WINE_PROGRAMS(programs);
  auto prefix = fresh_prefix(programs);
  ASSERT_TRUE(prefix);
  auto x = XServer::start(prefix->root() / "x", 1600, 1100);
  ASSERT_TRUE(x.ok()) << x.error();
  // Must come before the setup is started, so that its window opens on this test's own X server.
  prefix->set_display((*x)->name());
  const std::string amibroker = "C:\\Program Files\\AmiBroker";
  make_amibroker(*prefix, amibroker, "pe_x64.exe");
  write_file(prefix->unix_path(data_folder(*prefix) + "\\config.json"), config_text(amibroker));
  const std::string setup = place_setup(*prefix, programs.setup);
  const std::string title = "Tarvine AmiBroker ZuriZure \u2014 Windows Setup";

  // start() leaves the program running while the test drives its window; the handle is kept to
  // read its output and, at the end, its exit code.
  auto window_run = prefix->start({setup}, "setup-window");
  ASSERT_TRUE(window_run.ok()) << window_run.error();
  ASSERT_TRUE(wait_until([&] { return (*x)->find_window(title).has_value(); }, 90s))
      << "no setup window: " << (*window_run)->output();
  WindowBox window = *(*x)->find_window(title);
  EXPECT_FALSE((*x)->icon_sizes(window).empty()) << "the window has no icon of its own";
  // 800 x 580 at 96 dpi; wider here so that no log line wraps. Resized once
  // it has drawn its page (an earlier size may be undone as it maps).
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 580);
  // The area below the header has 800 x 500 = 400,000 pixels, so 20,000 in the panel colour means
  // that the page itself has been painted.
  wait_for_picture(**x, title, [&](const Image& image) { return image.count(Box{0, 80, 800, 580}, kPanel, 3) > 20000; },
                   60s);
  const int width = 1200, height = 1000;
  int attempts = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        auto now = (*x)->find_window(title);
        if (now && now->width == width && now->height == height) return true;
        // Asks for the size on the first poll that finds another size and then on every 30th such
        // poll. This repeats a request that was lost or undone without sending one on each poll;
        // success counts only once the window reports the new size.
        if (now && attempts++ % 30 == 0) (void)(*x)->resize(*now, width, height);
        return false;
      },
      60s))
      << "the window did not take its new size";

  const std::string folder = default_install_dir(*prefix);
  // The size is part of a log line whose width is compared, so it is formatted with one decimal in
  // units of 1,048,576 bytes: 13,000,000 bytes read "12.4".
  const std::string feeder_mb = fmt::format("{:.1f}", static_cast<double>(fs::file_size(programs.feeder)) / 1048576.0);
  const std::vector<std::string> log = {
      "Stopping any running TarvineFeeder instance...",
      "Creating installation directory: " + folder,
      "Extracting TarvineFeeder.exe (" + feeder_mb + " MB)...",
      "Extracting 64-bit & 32-bit Native AmiBroker ADK Data Plugin DLLs...",
      "Installed 64-bit (x64) TarvineDataPlugin.dll & .format files into AmiBroker (" + amibroker + ")",
      "Created Desktop shortcut: " + desktop_shortcut(*prefix),
      "Created Start Menu shortcut: " + start_menu_shortcut(*prefix),
      "Registered in Windows Installed Apps (Add/Remove Programs).",
      "Installation completed successfully!",
  };
  // These three header texts take widths 0 to 2, so the log starts at index 3. Adding a header
  // text means changing the first index passed to expect_log_lines too.
  std::vector<Text> texts = {
      {"sora", 20, "vine"},
      {"sora", 16, "\u2014 AmiBroker ZuriZure Setup Wizard"},
      {"inter", 12, "Version 1.1.1 \u00B7 Bundles Desktop Feeder + 32-bit/64-bit Native AmiBroker ADK Plugin DLLs"},
  };
  // The log is drawn with a check mark before each line, so the mark belongs to the measured text.
  for (const auto& line : log) texts.push_back({"inter", 12.5f, "\u2713 " + line});
  const Layout page = layout(*prefix, "install", width, height, texts);
  ASSERT_TRUE(page.widgets.count(kInstallButton));
  ASSERT_TRUE(page.widgets.count(kLaunchBox));
  const Box install = page.widgets.at(kInstallButton);
  const Box launch_box = page.widgets.at(kLaunchBox);

  const Image first = wait_for_picture(
      **x, title,
      [&](const Image& image) {
        // The width check rejects a capture from before the resize, for which the probe's boxes
        // would not fit. More than half the box must be filled, which leaves room for the label
        // and rounded corners.
        return image.width == width && fill_count(image, install, kBrand) > install.width() * install.height() / 2;
      },
      60s, &window);
  save(programs, first, "setup_window_install.png");
  ASSERT_EQ(first.width, width) << "the window did not take its new size";

  // Header: "Tar" + "vine" in the brand colour, the suffix in the accent,
  // the version line in the secondary colour, on white; measured right of
  // the logo, whose gradient holds colours near all of these.
  const Box header{64, 0, width, 70};
  EXPECT_GT(first.count(header, kWhite), header.width() * header.height() / 2);
  EXPECT_GT(first.count(header, kText, 20), 20) << "no \"Tar\"";
  EXPECT_NEAR(first.ink(header, kBrand, kWhite).width(), page.widths[0], 4.0) << "\"vine\"";
  EXPECT_NEAR(first.ink(header, kAccent, kWhite).width(), page.widths[1], 4.0) << "the title's suffix";
  EXPECT_NEAR(first.ink(header, kSecondary, kWhite).width(), page.widths[2], 4.0) << "the version line";
  // Page and buttons.
  const Box page_area{0, 80, width, height};
  EXPECT_GT(first.count(page_area, kPanel, 3), width * 50) << "page background";
  EXPECT_GE(install.width(), 260);
  EXPECT_GE(install.height(), 38);
  EXPECT_GT(first.count(install, kWhite, 30), 40) << "no text on the Install button";
  // Dark or white pixels both count, because labels on the page are dark and those on coloured
  // buttons are white.
  for (const auto& [label, box] : page.widgets) {
    EXPECT_GT(first.count(box, kText, 40) + first.count(box, kWhite, 30), 10) << "nothing drawn for " << label;
  }
  EXPECT_TRUE(log_lines(first, 80).empty()) << "a log before the install";

  // Clear "Launch ... when installation completes": the check mark goes.
  const Box mark{launch_box.x0, launch_box.y0, launch_box.x0 + launch_box.height(), launch_box.y1};
  const int marked = first.count(mark, kText, 40);
  ASSERT_GT(marked, 5);
  ASSERT_TRUE((*x)->click(window, mark.x0 + mark.width() / 2, mark.y0 + mark.height() / 2).ok());
  wait_for_picture(**x, title, [&](const Image& image) { return image.count(mark, kText, 40) < marked / 2; }, 30s);

  ASSERT_TRUE((*x)->click(window, (install.x0 + install.x1) / 2, (install.y0 + install.y1) / 2).ok());
  Box launch;
  const Image done = wait_for_picture(
      **x, title,
      [&](const Image& image) {
        // The Launch button's box is measured from the picture, not taken from the probe, whose
        // layout shows the page before installing. The search covers the Install button's row with
        // 10 pixels to spare above and below, and the last result is used for the click later.
        launch = fill_extent(image, Box{0, install.y0 - 10, width, install.y1 + 10}, kAccent);
        // Waits for the button and the full log together, since either may be drawn first.
        return launch.width() >= 280 && log_lines(image, 80).size() >= log.size();
      },
      120s);
  save(programs, done, "setup_window_installed.png");
  EXPECT_GE(launch.width(), 280) << "no Launch button";
  EXPECT_GE(launch.height(), 38);
  EXPECT_EQ(fill_count(done, install, kBrand), 0) << "the Install button stayed";
  expect_log_lines(log_lines(done, 80), page.widths, 3);

  expect_installed(*prefix, programs, {folder, amibroker, false, {}, {}});
  // Has to be checked before the Launch button is clicked, as that click starts the feeder on
  // purpose.
  EXPECT_FALSE((*x)->find_window("Tarvine v1.1.1").has_value()) << "started although cleared";

  // "Launch ... & Exit Setup": the feeder starts and the window closes.
  ASSERT_TRUE((*x)->click(window, (launch.x0 + launch.x1) / 2, (launch.y0 + launch.y1) / 2).ok());
  EXPECT_EQ((*window_run)->wait(60s), std::optional<int>(0)) << "the setup window stayed";
  EXPECT_TRUE(wait_until([&] { return (*x)->find_window("Tarvine v1.1.1").has_value(); }, 90s))
      << "the feeder did not start";
}

// Installs silently, starts the feeder and then drives the uninstaller's window, to show that a
// running feeder is stopped, the program goes and the user's data stays the same.
TEST(WineSetupWindow, UninstallerWindowRemovesEverythingAndCloses) {
  TARVINE_WINE_PROGRAMS(programs);
  auto prefix = fresh_prefix(programs);
  ASSERT_TRUE(prefix);
  auto x = XServer::start(prefix->root() / "x", 1600, 1100);
  ASSERT_TRUE(x.ok()) << x.error();
  prefix->set_display((*x)->name());
  make_amibroker(*prefix, "C:\\AmiBroker64", "pe_x64.exe");
  const std::string setup = place_setup(*prefix, programs.setup);
  const std::string folder = default_install_dir(*prefix);
  auto installed = prefix->run({setup, "/S", "--amibroker-dir", "C:\\AmiBroker64"});
  ASSERT_TRUE(installed.ok()) << installed.error();
  const fs::path data = prefix->unix_path(data_folder(*prefix));
  write_file(data / "config.json", config_text("C:\\AmiBroker64"));
  write_file(data / "masters" / "dhan.json", "[]");

  auto feeder = prefix->start({folder + "\\TarvineFeeder.exe"}, "feeder");
  ASSERT_TRUE(feeder.ok()) << feeder.error();
  ASSERT_TRUE(wait_until([&] { return (*x)->find_window("Tarvine v1.1.1").has_value(); }, 90s))
      << "the feeder's window did not appear: " << (*feeder)->output();
  // Taken after the feeder's window is up, so that files it writes while starting belong to the
  // reference and do not show up as changes made by the uninstaller.
  const auto user_data = snapshot(data);

  // As the uninstall entry starts it.
  const std::string title = "Tarvine AmiBroker ZuriZure \u2014 Uninstaller";
  auto window_run = prefix->start({folder + "\\Uninstall.exe", "--uninstall"}, "uninstall-window");
  ASSERT_TRUE(window_run.ok()) << window_run.error();
  ASSERT_TRUE(wait_until([&] { return (*x)->find_window(title).has_value(); }, 90s))
      << "no uninstaller window: " << (*window_run)->output();
  WindowBox window = *(*x)->find_window(title);
  // This window keeps its opening size, so the probe is asked for the layout at exactly that size.
  const int width = window.width, height = window.height;
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 580);

  const std::vector<std::string> log = {
      "Stopping any running TarvineFeeder.exe process...",
      "Removed Desktop shortcut.",
      "Removed Start Menu shortcut.",
      "Removed Windows Installed Apps registry entry.",
      "Removed application files from " + folder + ".",
      "Tarvine AmiBroker ZuriZure has been uninstalled.",
  };
  // One header text here, so the log widths start at index 1: seven widths for six log lines.
  std::vector<Text> texts = {{"sora", 16, "\u2014 AmiBroker ZuriZure Uninstaller"}};
  for (const auto& line : log) texts.push_back({"inter", 12.5f, "\u2713 " + line});
  const Layout page = layout(*prefix, "uninstall", width, height, texts);
  ASSERT_TRUE(page.widgets.count("Uninstall Now"));
  // The same box serves twice: red as "Uninstall Now", then in the accent colour as the closing
  // button, which is why both clicks aim at its centre.
  const Box button = page.widgets.at("Uninstall Now");
  EXPECT_GE(button.width(), 180);
  EXPECT_GE(button.height(), 36);

  const Image first = wait_for_picture(
      **x, title,
      [&](const Image& image) { return fill_count(image, button, kDanger) > button.width() * button.height() / 2; },
      60s,
      &window);
  save(programs, first, "setup_window_uninstall.png");
  EXPECT_NEAR(first.ink(Box{64, 0, width, 70}, kAccent, kWhite).width(), page.widths[0], 4.0)
      << "the title's suffix";
  EXPECT_EQ(first.count(Box{0, 80, width, height}, kBrand), 0) << "an install card in uninstall mode";

  ASSERT_TRUE((*x)->click(window, (button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2).ok());
  const Image done = wait_for_picture(
      **x, title,
      [&](const Image& image) {
        return fill_count(image, button, kAccent) > button.width() * button.height() / 2 &&
               log_lines(image, 80).size() >= log.size();
      },
      120s);
  save(programs, done, "setup_window_uninstalled.png");
  EXPECT_EQ(fill_count(done, button, kDanger), 0) << "Uninstall Now stayed";
  expect_log_lines(log_lines(done, 80), page.widths, 1);
  // Any exit code will do, since a feeder that was stopped from outside need not return 0.
  EXPECT_TRUE((*feeder)->wait(60s).has_value()) << "the feeder still runs";

  // "Close Uninstaller" ends it; then Uninstall.exe and the folder go.
  ASSERT_TRUE((*x)->click(window, (button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2).ok());
  // The process must have ended before the folder is checked, because Windows does not let a
  // running program's file be deleted.
  EXPECT_EQ((*window_run)->wait(60s), std::optional<int>(0)) << "the uninstaller window stayed";
  expect_uninstalled(*prefix, folder);
  EXPECT_EQ(snapshot(data), user_data) << "the user's data folder changed";
}

}  // namespace
}  // namespace tarvine::wine_test
