/*
 * Drives the real setup window without a display or renderer and checks its state after simulated
 * clicks. Each test prepares a `SetupFixture` and builds a `Window` on it, which runs frames so
 * that the app records where its widgets are. Clicks aim at those recorded spots, and the tests
 * then read the app's fields, its widgets and the recorded launches. ImGui keeps one current
 * context for all of this, so two windows must not be alive at once.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include "setup/install.h"
#include "setup/setup_app.h"
#include "tests/setup/setup_fixture.h"

namespace tarvine {
namespace {

using namespace testing;

// Headless frames of the setup window: its own ImGui context, the font atlas
// built without a renderer, and clicks made from the last frame's layout.
class Window {
 public:
  Window(SetupFixture& f, bool uninstall, ImVec2 size = {800, 580}, float scale = 1.0f) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so no run depends on an
    // earlier one.
    io.IniFilename = nullptr;
    io.DisplaySize = size;
    io.DeltaTime = 1.0f / 60.0f;
    app = std::make_unique<SetupApp>(io, uninstall, f.host(), scale);
    // Replaces the real start of a program: the path is recorded and success reported, so no test
    // launches anything.
    app->launch = [this](const fs::path& exe) {
      launches.push_back(exe);
      return Status{};
    };
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The returned pixels are not used. The call is made because it builds the font atlas, which
    // has to exist before the first `NewFrame`.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // Fills `widgets` before the test's first look at it; `has` and `click` know only what a
    // finished frame has recorded.
    frames(2);
  }
  ~Window() {
    // The app goes first, while the ImGui context it was built on still exists.
    app.reset();
    ImGui::DestroyContext();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      ImGui::NewFrame();
      app->update();
      ImGui::Render();
    }
  }
  bool has(const std::string& label) const { return app->widgets.count(label) != 0; }
  // The mouse moves, presses and releases in separate frames, because ImGui compares the button
  // state between frames and a button normally fires on release. The last extra frame draws the
  // page in its new state, so `has` can be asked right away. A missing label fails the test but
  // returns only from this method, and the caller carries on.
  void click(const std::string& label) {
    ASSERT_TRUE(has(label)) << label;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = app->widgets.at(label).center();
    frames(1);
    io.MouseDown[0] = true;
    frames(1);
    io.MouseDown[0] = false;
    frames(2);
  }

  std::unique_ptr<SetupApp> app;
  std::vector<fs::path> launches;
};

constexpr const char* kInstall = "\u2B07 Install Tarvine ZuriZure Now";
constexpr const char* kLaunch = "\u25B6 Launch Tarvine ZuriZure & Exit Setup";
constexpr const char* kPluginBox =
    "Automatically install bitness-matched TarvineDataPlugin.dll (32-bit/64-bit) & .format files into AmiBroker";

TEST(SetupWindow, StartsWithDefaultsAndNoDetectedRowWithoutAmiBroker) {
  SetupFixture f;
  Window w(f, false);
  EXPECT_EQ(w.app->options.install_dir, default_install_dir(f.folders).string());
  EXPECT_EQ(w.app->options.amibroker_dir, "C:\\Program Files\\AmiBroker");
  EXPECT_TRUE(w.app->options.launch_after_install);
  EXPECT_TRUE(w.app->detected.empty());
  // A detected installation is offered as a button whose label ends in its bitness, so no label
  // may contain that text here.
  for (const auto& [label, spot] : w.app->widgets) EXPECT_EQ(label.find("(64-bit (x64))"), std::string::npos);
  EXPECT_TRUE(w.has(kInstall));
  EXPECT_TRUE(w.has("Program Files"));
  EXPECT_FALSE(w.has("Uninstall Now"));
  // Both folder buttons sit inside the card, "Program Files" rightmost.
  EXPECT_LT(w.app->widgets.at("Per-User (Recommended)").max.x, w.app->widgets.at("Program Files").min.x);
  w.click("Program Files");
  EXPECT_EQ(w.app->options.install_dir, "C:\\Program Files\\TarvineFeeder");
  w.click("Per-User (Recommended)");
  EXPECT_EQ(w.app->options.install_dir, default_install_dir(f.folders).string());
}

TEST(SetupWindow, DetectedInstallButtonFillsTheFolderAndThePluginBoxHidesTheRow) {
  SetupFixture f;
  // Broker.exe has to be in place before the window is built, since the test never asks for a new
  // search.
  f.broker("pe_x64.exe");
  Window w(f, false);
  ASSERT_EQ(w.app->detected.size(), 1u);
  EXPECT_EQ(w.app->options.amibroker_dir, f.amibroker.string());
  const std::string button = f.amibroker.string() + " (64-bit (x64))";
  // The field already holds the detected folder, so it is changed first; otherwise the click would
  // prove nothing.
  w.app->options.amibroker_dir = "somewhere else";
  w.click(button);
  EXPECT_EQ(w.app->options.amibroker_dir, f.amibroker.string());
  w.click(kPluginBox);
  EXPECT_FALSE(w.app->options.install_plugin);
  EXPECT_FALSE(w.has(button));
}

TEST(SetupWindow, BlankFolderShowsTheErrorAndNoLog) {
  SetupFixture f;
  Window w(f, false);
  w.app->options.install_dir = "   ";
  w.click(kInstall);
  EXPECT_EQ(w.app->error, std::optional<std::string>("Installation folder cannot be empty."));
  EXPECT_TRUE(w.app->log.empty());
  EXPECT_TRUE(w.has(kInstall));
  EXPECT_TRUE(w.launches.empty());
}

TEST(SetupWindow, InstallLaunchesThenLaunchButtonLaunchesAgainAndCloses) {
  SetupFixture f;
  Window w(f, false);
  w.app->options.install_dir = f.install.string();
  w.click(kInstall);
  ASSERT_FALSE(w.app->error) << *w.app->error;
  ASSERT_EQ(w.app->installed_exe, std::optional<fs::path>(f.install / "TarvineFeeder.exe"));
  EXPECT_EQ(w.app->log.back(), "Installation completed successfully!");
  // `launch_after_install` is on by default, so the installation itself accounts for this first
  // launch and the button below for the second.
  EXPECT_EQ(w.launches, (std::vector<fs::path>{f.install / "TarvineFeeder.exe"}));
  EXPECT_FALSE(w.has(kInstall));
  EXPECT_TRUE(w.has("Close Setup"));
  EXPECT_FALSE(w.app->close_requested);
  w.click(kLaunch);
  EXPECT_EQ(w.launches.size(), 2u);
  EXPECT_TRUE(w.app->close_requested);
}

TEST(SetupWindow, CardsStayWiderThanTheirFloorAtTheSmallestWindow) {
  SetupFixture f;
  Window w(f, false, {680, 500});
  EXPECT_GT(w.app->card_width, 320.0f);
  // The upper bound comes to 606 pixels for a window 680 wide.
  EXPECT_LE(w.app->card_width, 680.0f - 40.0f - 34.0f);
}

TEST(SetupWindow, UninstallPageRunsOnceThenOffersClose) {
  SetupFixture f;
  Window w(f, true);
  EXPECT_FALSE(w.has(kInstall));
  EXPECT_FALSE(w.has("Program Files"));
  w.click("Uninstall Now");
  EXPECT_TRUE(w.app->uninstall_done);
  EXPECT_EQ(w.app->log.back(), "Tarvine AmiBroker ZuriZure has been uninstalled.");
  EXPECT_FALSE(w.has("Uninstall Now"));
  w.click("Close Uninstaller");
  EXPECT_TRUE(w.app->close_requested);
}

// Run as the installed Uninstall.exe, the deletion of its own file waits
// for the window to close: the file of a running program cannot be deleted.
TEST(SetupWindow, TheUninstallerDeletesItselfOnlyOnceTheWindowHasClosed) {
  SetupFixture f;
  SetupLog log;
  ASSERT_TRUE(run_install(f.options(), log, f.host()).ok());
  // Set after the installation and before the window, because `host()` copies the path when the
  // window is built. From then on the running program is the installed Uninstall.exe.
  f.program = f.install / "Uninstall.exe";
  Window w(f, true);
  w.click("Uninstall Now");
  ASSERT_TRUE(w.app->self_deletion.has_value());
  EXPECT_EQ(w.app->self_deletion->arguments.front(), "/C");
  EXPECT_FALSE(f.cmd.started(0));
  w.click("Close Uninstaller");
  // Closing the window through its button only requests the close. The stored command is still not
  // started, which leaves that to the code that owns the window.
  EXPECT_FALSE(f.cmd.started(0));
}

// At 150 % the page is the 100 % page at 1.5 times the size: fonts made at
// the scaled size, cards, buttons and fields where 1.5 times their place.
TEST(SetupWindow, AtOneAndAHalfThePageIsTheSamePageScaled) {
  SetupFixture f;
  float base_card = 0, base_font = 0;
  std::map<std::string, SetupApp::Spot> base;
  {
    // The inner block ends this window before the next is built. ImGui keeps an existing context
    // current when another is created, so `GetIO` would otherwise still reach the first one. The
    // values needed later are copied out before that.
    Window one(f, false);
    base_card = one.app->card_width;
    base = one.app->widgets;
    base_font = ImGui::GetFont()->FontSize;
  }

  // 800 x 580 times 1.5 is 1200 x 870, so the page has the same room in proportion.
  Window big(f, false, {1200, 870}, 1.5f);
  EXPECT_FLOAT_EQ(ImGui::GetFont()->FontSize, base_font * 1.5f);
  EXPECT_NEAR(big.app->card_width, base_card * 1.5f, 1.0f);
  for (const char* label : {kInstall, "Program Files", kPluginBox}) {
    ASSERT_TRUE(big.has(label) && base.count(label)) << label;
    const SetupApp::Spot& b = big.app->widgets.at(label);
    const SetupApp::Spot& o = base.at(label);
    // Each row starts on a whole pixel, so rows far down the page may sit a
    // few pixels off 1.5 times their place: a pixel per ~200.
    EXPECT_NEAR(b.min.y, o.min.y * 1.5f, 1.0f + b.min.y / 200.0f) << label;
    EXPECT_NEAR(b.max.y - b.min.y, (o.max.y - o.min.y) * 1.5f, 1.0f) << label;
  }
  // Right-aligned and fixed-size widgets keep their place exactly.
  EXPECT_NEAR(big.app->widgets.at("Program Files").max.x,
              base.at("Program Files").max.x * 1.5f, 1.0f);
  EXPECT_NEAR(big.app->widgets.at(kInstall).max.x - big.app->widgets.at(kInstall).min.x,
              (base.at(kInstall).max.x - base.at(kInstall).min.x) * 1.5f, 1.0f);
  // The scale can change while the window is open (a move to another monitor).
  big.app->rescale(ImGui::GetIO(), 1.0f);
  // The fonts change with the scale, so the atlas is built again before the next frame, as in the
  // `Window` constructor.
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::GetIO().DisplaySize = {800, 580};
  big.frames(3);
  // Scale and window size are back at their first values, so the layout must match exactly, with
  // no rounding left over from the larger scale.
  EXPECT_EQ(big.app->card_width, base_card);
  EXPECT_EQ(big.app->widgets.at(kInstall).min.y, base.at(kInstall).min.y);
}

}  // namespace
}  // namespace tarvine
