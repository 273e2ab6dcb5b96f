// The AmiBroker & Backfill tab in headless frames against a fake AmiBroker
// folder: bitness line, Auto-Detect, installation, switches and backfill.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/bridge/amibroker_host.h"
#include "feeder/tabs/amibroker_logic.h"
#include "feeder/tabs/amibroker_tab.h"
#include "feeder/theme/look.h"
#include "tests/feeder_setup_tabs/tab_driver.h"

namespace tarvine::test {
namespace {

namespace fs = std::filesystem;

// Drives the tab by clicking and typing at items found by their text, then compares the in-memory
// configuration, config.json on disk, the log lines and the traced labels and colours. The fixture
// hands the tab three services: architecture detection and installation run the real functions on
// temporary folders, while the search for installs returns a list the test sets. A test prepares
// its configuration, calls start(), acts, and may draw another frame before it looks at the
// result. Log checks take the line count before the action and compare what came after it.
constexpr std::string_view kInstallText = "1-Click Install Plugin DLL & .format Files";
// The tests look items up by these texts, so they have to match the tab's own strings byte for
// byte, including the UTF-8 escapes.
constexpr std::string_view kRunText =
    "\xE2\x9A\xA1 Run Backfill Now for All Enabled Watchlist Symbols";
constexpr std::string_view kOleText =
    "Enable Direct AmiBroker COM / OLE Automation Importer (Zero-config real-time & backfill "
    "push)";
constexpr std::string_view kIpcText =
    "Enable Native AmiBroker C-ABI Data Plugin IPC Server (127.0.0.1:19527 \xE2\x80\x94 "
    "GetQuotesEx & WM_USER_STREAMING_UPDATE)";

// TARVINE_TEST_DATA names the data root; without it the path is relative, so the tests then have
// to run from the folder that contains tests/data.
fs::path fixture(std::string_view name) {
  const char* root = std::getenv("TARVINE_TEST_DATA");
  return fs::path(root ? root : "tests/data") / "amibroker" / std::string(name);
}

// Shared state of the tests: temporary AmiBroker and program folders, the services given to the
// tab, and the list and call counter behind Auto-Detect.
class AmiBrokerTab : public ::testing::Test {
 protected:
  void SetUp() override {
    amibroker = h.temp.path() / "AmiBroker";
    program = h.temp.path() / "program";
    fs::create_directories(amibroker);
    fs::create_directories(program);
    services.arch = [](const fs::path& folder) { return detect_amibroker_arch(folder); };
    // Reads the member when called, not when set up, so a test can fill the list after start().
    // The counter shows how often a click ran the search.
    services.detect = [this] {
      ++detect_calls;
      return detected;
    };
    // The program folder is the source of the plugin DLL, so a test decides what can be installed
    // by what it copies there.
    services.install = [this](std::string_view folder) {
      return install_formats_and_plugin(folder, program);
    };
  }
  // The configuration goes to disk before the app starts, because the app takes its settings from
  // that file. Later changes to a test's local copy have no effect; tests then edit h.app->config
  // instead.
  void start(AppConfig config = default_app_config()) {
    h.write_config(config);
    h.start();
    tall_display();
    h.frames(2);
    tab.frames(2);
  }
  // Takes the log size noted before an action and copies the lines from that index on. Comparing
  // the whole vector also catches extra lines.
  std::vector<std::string> logged_after(std::size_t before) const {
    return {h.app->log_lines.begin() + static_cast<std::ptrdiff_t>(before), h.app->log_lines.end()};
  }
  // Finds the line by its two possible openings, one for a detected executable and one for none,
  // and returns the first match. An empty result means that neither was drawn.
  std::string bitness_text() const {
    for (const TracedItem& item : tab.trace.items()) {
      if (item.kind == TracedKind::Label &&
          (item.text.rfind("Detected:", 0) == 0 || item.text.rfind("Broker.exe", 0) == 0)) {
        return item.text;
      }
    }
    return {};
  }

  Harness h;
  fs::path amibroker, program;
  std::vector<AmiBrokerInstall> detected;
  int detect_calls = 0;
  AmiBrokerTabServices services;
  // Calls the tab function directly with the palette of the current configuration, so these frames
  // draw the tab without the rest of the window.
  TabDriver tab{[this](UiTrace* t) { amibroker_tab(*h.app, palette_of(*h.app), services, t); }};
};

TEST_F(AmiBrokerTab, BitnessLineFollowsTheFolderBoxEveryFrame) {
  start();
  const ThemePalette p = palette_of(*h.app);
  struct Case {
    std::string_view exe_name;  // empty: no executable
    std::string_view fixture;
    AmiBrokerArch arch;
  };
  // The name in the folder and the fixture's content vary separately: Broker64.exe is accepted as
  // well as Broker.exe, while an ARM64 executable and a file that is no executable both give
  // Unknown, the same as an empty folder.
  const Case cases[] = {{"Broker.exe", "pe_x64.exe", AmiBrokerArch::X64},
                        {"Broker.exe", "pe_x86.exe", AmiBrokerArch::X86},
                        {"Broker64.exe", "pe_x64.exe", AmiBrokerArch::X64},
                        {"Broker.exe", "pe_arm64.exe", AmiBrokerArch::Unknown},
                        {"Broker.exe", "not_pe.exe", AmiBrokerArch::Unknown},
                        {"", "", AmiBrokerArch::Unknown}};
  int n = 0;
  for (const Case& c : cases) {
    // A fresh folder for each case, ab0 to ab5, keeps the executable of an earlier case from
    // deciding a later one.
    const fs::path folder = h.temp.path() / ("ab" + std::to_string(n++));
    fs::create_directories(folder);
    if (!c.exe_name.empty()) fs::copy_file(fixture(c.fixture), folder / std::string(c.exe_name));
    // The path is changed behind the tab's back and a single frame follows, so a result cached
    // from the previous folder would fail here.
    h.app->config.amibroker_path = utf8_from_path(folder);
    tab.frame();
    const BitnessLine expected = bitness_line(c.arch);
    EXPECT_EQ(bitness_text(), expected.text) << c.fixture;
    EXPECT_EQ(tab.item(TracedKind::Label, expected.text).color,
              expected.detected ? p.success_text : p.warning_text);
  }
}

TEST_F(AmiBrokerTab, TypingAFolderSwitchesTheLineInTheSameFrame) {
  AppConfig config = default_app_config();
  config.amibroker_path = "";
  start(config);
  // The executable is in place before its folder is typed, yet the line still says Unknown because
  // the configured path is empty.
  fs::copy_file(fixture("pe_x86.exe"), amibroker / "Broker.exe");
  EXPECT_EQ(bitness_text(), bitness_line(AmiBrokerArch::Unknown).text);
  // Typing appends to what the box holds; the empty path set above makes the typed text the whole
  // path.
  tab.type_into("AmiBroker Folder:", utf8_from_path(amibroker));
  EXPECT_EQ(h.app->config.amibroker_path, utf8_from_path(amibroker));
  EXPECT_EQ(bitness_text(), bitness_line(AmiBrokerArch::X86).text);
}

TEST_F(AmiBrokerTab, AutoDetectLogsEveryInstallAndTakesTheFirst) {
  start();
  // The 64-bit install comes first in the list, so it is the one the path has to take, although
  // both are logged.
  detected = {{"D:\\AmiBroker", "Registry (COM Broker.Application)", AmiBrokerArch::X64},
              {"C:\\AmiBroker", "Fixed folder C:\\AmiBroker", AmiBrokerArch::X86}};
  // Kept to show that adopting a detected folder leaves the database path alone.
  const std::string db_path = h.app->config.amibroker_db_path;
  const std::size_t before = h.app->log_lines.size();
  tab.click(TracedKind::Button, "Auto-Detect");
  EXPECT_EQ(detect_calls, 1);
  EXPECT_EQ(logged_after(before),
            (std::vector<std::string>{
                stamped("Detected AmiBroker 64-bit (x64) at D:\\AmiBroker [Registry (COM "
                        "Broker.Application)]"),
                stamped("Detected AmiBroker 32-bit (x86) at C:\\AmiBroker [Fixed folder "
                        "C:\\AmiBroker]")}));
  EXPECT_EQ(h.app->config.amibroker_path, "D:\\AmiBroker");
  EXPECT_EQ(h.app->config.amibroker_db_path, db_path);
  // The new path is also on disk, without a separate save by the user.
  EXPECT_EQ(h.read_config().amibroker_path, "D:\\AmiBroker");
}

TEST_F(AmiBrokerTab, AutoDetectFindingNothingChangesNothing) {
  start();
  const std::string path = h.app->config.amibroker_path;
  const std::size_t before = h.app->log_lines.size();
  tab.click(TracedKind::Button, "Auto-Detect");
  // An empty result still gives one log line, and the path already configured must survive it.
  EXPECT_EQ(logged_after(before),
            std::vector<std::string>{stamped(
                "AmiBroker Auto-Detect: no Broker.exe found in Registry or Program Files.")});
  EXPECT_EQ(h.app->config.amibroker_path, path);
}

TEST_F(AmiBrokerTab, InstallWritesFormatsAndPluginAndLogsTheSummary) {
  AppConfig config = default_app_config();
  config.amibroker_path = utf8_from_path(amibroker);
  start(config);
  fs::copy_file(fixture("pe_x64.exe"), amibroker / "Broker.exe");
  // The source name carries the architecture suffix; the installed copy in Plugins loses it. With
  // an x64 Broker.exe the _x64 file is the one picked.
  fs::copy_file(fixture("pe_x64.exe"), program / "TarvineDataPlugin_x64.dll");
  // Flipping the switch makes memory differ from disk, so the equality at the end can hold only if
  // the click wrote the configuration.
  h.app->config.enable_ole_push = !h.app->config.enable_ole_push;  // saved by the click
  const std::size_t before = h.app->log_lines.size();
  tab.click(TracedKind::Button, kInstallText);
  EXPECT_EQ(logged_after(before),
            std::vector<std::string>{stamped("Installed .format files + 64-bit (x64) "
                                             "TarvineDataPlugin.dll into " +
                                             utf8_from_path(amibroker))});
  EXPECT_TRUE(fs::exists(amibroker / "Formats" / "tarvine_rt.format"));
  EXPECT_TRUE(fs::exists(amibroker / "Formats" / "tarvine_backfill.format"));
  EXPECT_TRUE(fs::exists(amibroker / "Plugins" / "TarvineDataPlugin.dll"));
  EXPECT_EQ(h.read_config().enable_ole_push, h.app->config.enable_ole_push);
}

TEST_F(AmiBrokerTab, InstallIntoAMissingFolderLogsTheError) {
  AppConfig config = default_app_config();
  // This folder is never created, which makes the installation fail before it can write anything
  // into it.
  const std::string missing = utf8_from_path(h.temp.path() / "nowhere");
  config.amibroker_path = missing;
  start(config);
  const std::size_t before = h.app->log_lines.size();
  tab.click(TracedKind::Button, kInstallText);
  EXPECT_EQ(logged_after(before),
            std::vector<std::string>{stamped("AmiBroker install error: AmiBroker folder '" +
                                             missing +
                                             "' does not exist. Please check your AmiBroker "
                                             "path.")});
  // The install button stays enabled whatever the folder holds.
  EXPECT_TRUE(tab.item(TracedKind::Button, kInstallText).enabled);
}

TEST_F(AmiBrokerTab, SwitchesEditTheConfigurationWithoutSaving) {
  AppConfig config = default_app_config();
  // Both switches start on and are written that way, so each click turns one off in memory while
  // the file must keep the old true.
  config.enable_plugin_ipc = true;
  config.enable_ole_push = true;
  start(config);
  tab.click(TracedKind::Checkbox, kOleText);
  EXPECT_FALSE(h.app->config.enable_ole_push);
  tab.click(TracedKind::Checkbox, kIpcText);
  EXPECT_FALSE(h.app->config.enable_plugin_ipc);
  EXPECT_TRUE(h.read_config().enable_ole_push);
  EXPECT_TRUE(h.read_config().enable_plugin_ipc);
}

TEST_F(AmiBrokerTab, DaysOutOfRangeAreClamped) {
  // Stored and expected days: 0 rises to 1, 400 drops to 365 and 30 stays.
  for (const auto& [stored, shown] : {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {400, 365},
                                      {30, 30}}) {
    // Each case needs its own app, since the stored value has to enter through a config file read
    // at start. The fixture's harness is not started in this test.
    Harness local;
    AppConfig config = default_app_config();
    config.default_backfill_days = stored;
    local.write_config(config);
    local.start();
    tall_display();
    TabDriver driver{[&](UiTrace* t) { amibroker_tab(*local.app, palette_of(*local.app), services, t); }};
    // Drawing one frame is enough to correct the value in memory; no input is needed.
    driver.frame();
    EXPECT_EQ(local.app->config.default_backfill_days, shown) << stored;
  }
}

TEST_F(AmiBrokerTab, ChosenIntervalIsSavedBeforeTheBackfillStarts) {
  AppConfig config = default_app_config();
  config.default_backfill_interval = "3m";  // none of the chips
  WatchlistSymbol row;
  row.amibroker_symbol = "NIFTY-I";
  row.enabled = true;
  config.watchlist = {row};
  start(config);
  const ThemePalette p = palette_of(*h.app);
  // With a stored interval that matches no chip, none may be highlighted, so each has the plain
  // control colour.
  for (const std::string_view chip : kBackfillIntervals) {
    EXPECT_EQ(tab.item(TracedKind::Button, chip).color, p.control) << chip;
  }
  tab.click(TracedKind::Button, "1D");
  EXPECT_EQ(h.app->config.default_backfill_interval, "1D");
  // The highlight is checked on a frame drawn after the click, when the new interval is already
  // set.
  tab.frame();
  // The chosen chip gets a tint of the accent colour, at 0.22 in a dark palette and 0.14 in a
  // light one.
  EXPECT_EQ(tab.item(TracedKind::Button, "1D").color, scale(p.accent, p.dark ? 0.22f : 0.14f));
  EXPECT_EQ(tab.item(TracedKind::Button, "5m").color, p.control);

  tab.click(TracedKind::Button, kRunText);
  // Choosing the chip changed memory; the file is checked after the run button, whose click has to
  // save before it starts the backfill.
  EXPECT_EQ(h.read_config().default_backfill_interval, "1D");
  // The harness records the start, which lets the test inspect it; the running flag therefore
  // stays set until the test clears it.
  ASSERT_EQ(h.starts->backfills.size(), 1u);
  EXPECT_TRUE(h.app->backfill_running->load());

  // While the flag is set the button carries another text, so it has to be looked up under the
  // busy one.
  tab.frame();
  EXPECT_FALSE(tab.item(TracedKind::Button, "Backfilling...").enabled);
  EXPECT_EQ(tab.item(TracedKind::Label, "Backfilling symbols...").color, p.warning_text);
  EXPECT_TRUE(tab.drawn(TracedKind::Spinner, "Backfilling..."));
  // The click lands on a disabled button, so the number of recorded starts must remain one.
  tab.click(TracedKind::Button, "Backfilling...");
  EXPECT_EQ(h.starts->backfills.size(), 1u);

  // Plays the end of the backfill: the tab follows this flag alone, and the next frame brings the
  // normal button back.
  h.app->backfill_running->store(false);
  tab.frame();
  EXPECT_TRUE(tab.item(TracedKind::Button, kRunText).enabled);
  EXPECT_FALSE(tab.drawn(TracedKind::Label, "Backfilling symbols..."));
}

}  // namespace
}  // namespace tarvine::test
