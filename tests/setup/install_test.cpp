#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>

#include "core/bridge/amibroker_formats.h"
#include "setup/install.h"
#include "setup/payload.h"
#include "tests/setup/setup_fixture.h"

namespace tarvine {
namespace {

using namespace testing;
using ms = std::chrono::milliseconds;

// Leaves out runs with another verb, which would shift the comparison with the expected commands
// row by row.
std::vector<StandInRun> reg_adds(const StandIn& reg) {
  std::vector<StandInRun> out;
  for (auto& run : reg.runs()) {
    if (!run.args.empty() && run.args[0] == "add") out.push_back(run);
  }
  return out;
}

TEST(RunInstall, WritesEveryFileShortcutAndEntry) {
  SetupFixture f;
  // A 32-bit program as Broker.exe makes the AmiBroker step choose the x86 plugin.
  f.broker("pe_x86.exe");
  SetupLog log;
  auto installed = run_install(f.options(), log, f.host());
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, f.install / "TarvineFeeder.exe");

  const fs::path desktop = *f.folders.desktop / "Tarvine AmiBroker ZuriZure.lnk";
  const fs::path start_menu =
      *f.folders.roaming_app_data / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Tarvine AmiBroker ZuriZure.lnk";
  // The log is compared as a whole, so an extra, missing or moved line fails. The size reads 0.0
  // MB because the packed test feeder is smaller than a twentieth of a megabyte.
  const std::vector<std::string> expected_log = {
      "Stopping any running TarvineFeeder instance...",
      "Creating installation directory: " + f.install.string(),
      "Extracting TarvineFeeder.exe (0.0 MB)...",
      "Extracting 64-bit & 32-bit Native AmiBroker ADK Data Plugin DLLs...",
      "Installed 32-bit (x86) TarvineDataPlugin.dll & .format files into AmiBroker (" + f.amibroker.string() + ")",
      "Created Desktop shortcut: " + desktop.string(),
      "Created Start Menu shortcut: " + start_menu.string(),
      "Registered in Windows Installed Apps (Add/Remove Programs).",
      "Installation completed successfully!",
  };
  EXPECT_EQ(log, expected_log);

  // The installation folder: the packed parts byte for byte, the format
  // texts, and the whole setup file as the uninstaller.
  EXPECT_EQ(read_file(f.install / "TarvineFeeder.exe"), read_file(setup_data("feeder.exe")));
  EXPECT_EQ(read_file(f.install / "TarvineDataPlugin_x64.dll"), read_file(fixture("pe_x64.exe")));
  // In the installation folder the name without a suffix holds the 64-bit build, even though
  // AmiBroker receives the 32-bit one under the same name below.
  EXPECT_EQ(read_file(f.install / "TarvineDataPlugin.dll"), read_file(fixture("pe_x64.exe")));
  EXPECT_EQ(read_file(f.install / "TarvineDataPlugin_x86.dll"), read_file(fixture("pe_x86.exe")));
  EXPECT_EQ(read_file(f.install / "tarvine_rt.format"), kRtFormatText);
  EXPECT_EQ(read_file(f.install / "tarvine_backfill.format"), kBackfillFormatText);
  EXPECT_EQ(read_file(f.install / "tarvine.ico"), read_file(setup_data("icon.ico")));
  EXPECT_EQ(read_file(f.install / "Uninstall.exe"), read_file(packed_fixture()));
  // AmiBroker: the 32-bit build for a 32-bit Broker.exe.
  EXPECT_EQ(read_file(f.amibroker / "Plugins/TarvineDataPlugin.dll"), read_file(fixture("pe_x86.exe")));
  EXPECT_EQ(read_file(f.amibroker / "Formats/tarvine_rt.format"), kRtFormatText);
  EXPECT_EQ(read_file(f.amibroker / "Formats/tarvine_backfill.format"), kBackfillFormatText);

  // The tools, with their exact arguments.
  const auto kills = f.taskkill.runs();
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0].args, (std::vector<std::string>{"/F", "/IM", "TarvineFeeder.exe"}));
  // The one pause belongs to stopping the feeder. Further entries would mean that a write had to
  // be retried.
  EXPECT_EQ(f.sleeps, (std::vector<ms>{ms(250)}));

  // Both shortcuts go through this one script path, one after the other.
  const fs::path script = *f.folders.temp / "tarvine_mkshortcut.js";
  const auto shortcuts = f.cscript.runs();
  ASSERT_EQ(shortcuts.size(), 2u);
  const std::string ico = (f.install / "tarvine.ico").string();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(shortcuts[i].args, (std::vector<std::string>{"//NoLogo", "//B", "//E:JScript", script.string()}));
    ASSERT_EQ(shortcuts[i].files.size(), 1u);
    // The position of the file among the arguments, counted from one: the script follows three
    // options.
    EXPECT_EQ(shortcuts[i].files[0].first, 4u);
    EXPECT_EQ(shortcuts[i].files[0].second,
              shortcut_script((i == 0 ? desktop : start_menu).string(), (f.install / "TarvineFeeder.exe").string(),
                              f.install.string(), ico));
  }
  // Removed after the script host has succeeded; a later test shows that it stays when the host
  // cannot be started.
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(fs::is_directory(start_menu.parent_path()));

  const auto adds = reg_adds(f.reg);
  // The exact texts are pinned in the tests of uninstall_entry_commands. What matters here is that
  // the installer passes the right paths and runs the commands in order.
  const auto expected = uninstall_entry_commands(f.install.string(), ico, (f.install / "Uninstall.exe").string(), about_url());
  ASSERT_EQ(adds.size(), expected.size());
  for (std::size_t i = 0; i < adds.size(); ++i) EXPECT_EQ(adds[i].args, expected[i]);
}

TEST(RunInstall, BlankFolderDoesNothing) {
  SetupFixture f;
  auto options = f.options();
  // Not empty but blank, so the check must look at the trimmed text.
  options.install_dir = " \t ";
  SetupLog log;
  auto installed = run_install(options, log, f.host());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "Installation folder cannot be empty.");
  EXPECT_TRUE(log.empty());
  // The check has to come before the feeder is stopped, or a refused installation would still end
  // a running program.
  EXPECT_TRUE(f.taskkill.runs().empty());
}

TEST(RunInstall, LockedFeederFileIsTriedTenTimes) {
  SetupFixture f;
  fs::create_directories(f.install / "TarvineFeeder.exe" / "held");  // cannot be written as a file
  SetupLog log;
  auto installed = run_install(f.options(), log, f.host());
  ASSERT_FALSE(installed.ok());
  const std::string prefix = "Failed to write " + (f.install / "TarvineFeeder.exe").string() + " after retries: ";
  // Searching backwards from position 0 looks at the very start only, so a result of 0 means that
  // the error begins with the prefix.
  EXPECT_EQ(installed.error().rfind(prefix, 0), 0u) << installed.error();
  // The rest of the message is the system's reason, whose wording varies, so the test asks only
  // that there is one.
  EXPECT_GT(installed.error().size(), prefix.size());
  // Ten attempts have nine pauses between them and none after the last: 250 + 9 * 300 = 2950 ms in
  // all.
  std::vector<ms> expected_sleeps{ms(250)};
  expected_sleeps.insert(expected_sleeps.end(), 9, ms(300));
  EXPECT_EQ(f.sleeps, expected_sleeps);
  EXPECT_EQ(f.taskkill.runs().size(), 1u);  // stopped before any write
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log.back(), "Extracting TarvineFeeder.exe (0.0 MB)...");
  // The error ends the installation before the registry step, so a failed one leaves no entry in
  // the list of installed apps.
  EXPECT_TRUE(f.reg.runs().empty());
}

TEST(RunInstall, MissingPayloadIsAnErrorBeforeAnythingRuns) {
  // A row changes the fixture or the host before the run. An empty error stands for the message
  // that names the setup file, whose path is known only once the fixture exists.
  struct Case {
    const char* name;
    std::function<void(SetupFixture&, SetupHost&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"a program without payload",
       [](SetupFixture& f, SetupHost&) { fs::copy_file(setup_data("setup_stub.bin"), f.program, fs::copy_options::overwrite_existing); },
       "The setup file is damaged: it carries no installation payload at its end. Download the setup program again."},
      {"own path unknown", [](SetupFixture&, SetupHost& h) { h.program_path.reset(); },
       "The setup program cannot find its own file, which carries the files to install."},
      {"own file gone", [](SetupFixture& f, SetupHost&) { fs::remove(f.program); }, ""},
  };
  for (const auto& c : cases) {
    SetupFixture f;
    // A copy that the row may alter; the same object must then go to run_install, because f.host()
    // would not carry the change.
    SetupHost host = f.host();
    c.arrange(f, host);
    SetupLog log;
    auto installed = run_install(f.options(), log, host);
    ASSERT_FALSE(installed.ok()) << c.name;
    const std::string expected =
        c.error.empty() ? "The setup file " + f.program.string() + " cannot be read." : c.error;
    EXPECT_EQ(installed.error(), expected) << c.name;
    // The payload is loaded first, so on failure nothing is logged, no process is stopped and no
    // folder is created.
    EXPECT_TRUE(log.empty()) << c.name;
    EXPECT_TRUE(f.taskkill.runs().empty()) << c.name;
    EXPECT_FALSE(fs::exists(f.install)) << c.name;
  }
}

// The AmiBroker step's line (the fifth of the log) in each situation.
TEST(RunInstall, AmiBrokerStepLines) {
  // The expected line is a function because it contains paths of a fixture that is created later,
  // inside the loop.
  struct Case {
    const char* name;
    std::function<void(SetupFixture&, InstallOptions&)> arrange;
    std::function<std::optional<std::string>(const SetupFixture&)> line;  // none: no AmiBroker line
  };
  // Spaces after a folder name are trimmed before it is used and shown. Without a Broker.exe to
  // inspect, the 64-bit plugin is chosen. In the last row a folder with content sits where the DLL
  // belongs, so the copy fails; the fallback then finds no matching DLL but still installs the
  // format files.
  const Case cases[] = {
      {"missing folder",
       [](SetupFixture& f, InstallOptions& o) { o.amibroker_dir = (f.root.path() / "nowhere").string() + "  "; },
       [](const SetupFixture& f) -> std::optional<std::string> {
         return "AmiBroker directory '" + (f.root.path() / "nowhere").string() +
                "' not found (skipped plugin copy; you can install from the app later).";
       }},
      {"blank folder", [](SetupFixture&, InstallOptions& o) { o.amibroker_dir = "   "; },
       [](const SetupFixture&) -> std::optional<std::string> { return std::nullopt; }},
      {"plugin not wanted", [](SetupFixture&, InstallOptions& o) { o.install_plugin = false; },
       [](const SetupFixture&) -> std::optional<std::string> { return std::nullopt; }},
      {"no Broker.exe", [](SetupFixture&, InstallOptions&) {},
       [](const SetupFixture& f) -> std::optional<std::string> {
         return "Installed 64-bit (x64) TarvineDataPlugin.dll & .format files into AmiBroker (" + f.amibroker.string() + ")";
       }},
      {"plugin in use, fallback finds nothing",
       [](SetupFixture& f, InstallOptions&) {
         f.broker("pe_x64.exe");
         fs::create_directories(f.amibroker / "Plugins/TarvineDataPlugin.dll/held");
       },
       [](const SetupFixture& f) -> std::optional<std::string> {
         return "Installed tarvine_rt.format + tarvine_backfill.format into " + (f.amibroker / "Formats").string() +
                " (no matching 64-bit (x64) plugin DLL found; build target x86_64-pc-windows-msvc)";
       }},
  };
  for (const auto& c : cases) {
    SetupFixture f;
    auto options = f.options();
    c.arrange(f, options);
    SetupLog log;
    auto installed = run_install(options, log, f.host());
    // None of these situations may fail the installation.
    ASSERT_TRUE(installed.ok()) << c.name << ": " << installed.error();
    const auto line = c.line(f);
    // With no AmiBroker line, the line of the next step, the desktop shortcut, moves up to index
    // 4.
    if (line) {
      ASSERT_GE(log.size(), 5u) << c.name;
      EXPECT_EQ(log[4], *line) << c.name;
    } else {
      ASSERT_GE(log.size(), 5u) << c.name;
      EXPECT_EQ(log[4].rfind("Created Desktop shortcut: ", 0), 0u) << c.name << ": " << log[4];
    }
    EXPECT_EQ(log.back(), "Installation completed successfully!") << c.name;
  }
}

TEST(RunInstall, PluginInUseEverywhereGivesTheDeferredLine) {
  SetupFixture f;
  f.broker("pe_x64.exe");
  // A folder with content cannot be replaced by a file, which stands for a DLL held open by
  // AmiBroker.
  fs::create_directories(f.amibroker / "Plugins/TarvineDataPlugin.dll/held");
  // The fallback finds a matching DLL beside the setup program but cannot copy it either.
  fs::copy_file(fixture("pe_x64.exe"), f.program.parent_path() / "TarvineDataPlugin_x64.dll");
  SetupLog log;
  auto installed = run_install(f.options(), log, f.host());
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The text after the prefix is the system's reason, so only the beginning and the final period
  // are compared.
  const std::string prefix = "AmiBroker plugin copy deferred (file may be in use by Broker.exe: ";
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[4].rfind(prefix, 0), 0u) << log[4];
  EXPECT_EQ(log[4].back(), '.');
  // The format files arrive even though the DLL could not be copied.
  EXPECT_EQ(read_file(f.amibroker / "Formats/tarvine_rt.format"), kRtFormatText);
}

TEST(RunInstall, SoftFailuresOfShortcutsAndRegistry) {
  SetupFixture f;
  // The rule matches any arguments, so both ways of starting the script fail.
  f.cscript.set_rules("@@ *\nexit 1\n");
  f.reg.set_rules("@@ *\nexit 1\n");
  f.folders.desktop.reset();  // no Desktop known folder: no desktop line at all
  SetupLog log;
  auto installed = run_install(f.options(), log, f.host());
  ASSERT_TRUE(installed.ok()) << installed.error();
  const fs::path start_menu =
      *f.folders.roaming_app_data / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Tarvine AmiBroker ZuriZure.lnk";
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Start Menu shortcut warning: Failed to create shortcut " + start_menu.string(),
                      "Registered in Windows Installed Apps (Add/Remove Programs).",
                      "Installation completed successfully!"}));
  // Refused with "//E:JScript", then refused without it too.
  const auto runs = f.cscript.runs();
  // With no desktop folder there is one shortcut left, so both runs belong to it.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].args.size(), 3u);
  for (const auto& line : log) EXPECT_EQ(line.find("Desktop"), std::string::npos) << line;
}

// A script host that knows no "//E:" option (Wine's) exits 1 before it runs
// anything; the same script then runs by its ".js" name.
TEST(RunInstall, AScriptHostWithoutTheEngineOptionRunsTheScriptByItsName) {
  SetupFixture f;
  const fs::path script = *f.folders.temp / "tarvine_mkshortcut.js";
  // The rule names the exact four arguments of the first try, joined by "|". The second try has
  // one argument fewer, does not match and succeeds.
  f.cscript.set_rules("@@ //NoLogo|//B|//E:JScript|" + script.string() + "\nexit 1\n");
  auto options = f.options();
  // Leaves the desktop shortcut alone, so the two recorded runs are the two tries for it.
  options.start_menu_shortcut = false;
  SetupLog log;
  ASSERT_TRUE(run_install(options, log, f.host()).ok());
  const fs::path desktop = *f.folders.desktop / "Tarvine AmiBroker ZuriZure.lnk";
  EXPECT_NE(std::find(log.begin(), log.end(), "Created Desktop shortcut: " + desktop.string()), log.end());
  const auto runs = f.cscript.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"//NoLogo", "//B", script.string()}));
  ASSERT_EQ(runs[1].files.size(), 1u);
  // Third instead of fourth, because the engine option is gone.
  EXPECT_EQ(runs[1].files[0].first, 3u);
  ASSERT_EQ(runs[0].files.size(), 1u);
  // The second try must run the same script text, not a changed one.
  EXPECT_EQ(runs[1].files[0].second, runs[0].files[0].second);
  EXPECT_FALSE(fs::exists(script));
}

TEST(RunInstall, WithoutTheToolsTheShortcutReportsTheStartFailure) {
  SetupFixture f;
  auto host = f.host();
  // Without the system folder there is no path to cscript.exe, so the shortcut step cannot start
  // it; the installation itself still succeeds.
  host.system_folder.reset();
  auto options = f.options();
  options.start_menu_shortcut = false;
  SetupLog log;
  auto installed = run_install(options, log, host);
  ASSERT_TRUE(installed.ok()) << installed.error();
  bool warned = false;
  for (const auto& line : log) warned |= line.rfind("Desktop shortcut warning: ", 0) == 0;
  EXPECT_TRUE(warned);
  // The script stays when cscript.exe cannot be started.
  EXPECT_TRUE(fs::exists(*f.folders.temp / "tarvine_mkshortcut.js"));
}

// The icon packed into the real setup program by the build.
TEST(PackedIcon, EightImagesTheLargestAsPng) {
  auto payload = load_payload(fs::path(TARVINE_SETUP_EXE));
  ASSERT_TRUE(payload.ok()) << payload.error();
  const std::string& icon = payload->icon;
  // Viewed as unsigned bytes, because a plain char may be signed and a byte of 0x80 or more would
  // then spoil the shifts below.
  const auto ico = std::span(reinterpret_cast<const unsigned char*>(icon.data()), icon.size());
  // An icon file starts with 6 header bytes and 16 bytes for each image, here 6 + 8 * 16 = 134.
  // Checking this first keeps the header and entry reads in range.
  ASSERT_GT(ico.size(), 6u + 8 * 16);
  // Numbers in an icon file are little-endian: the bytes 20 00 give 0x0020 = 32.
  const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(ico[at] | (ico[at + 1] << 8)); };
  const auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  // The header holds a reserved zero, the type, where 1 means icon, and the number of images.
  EXPECT_EQ(u16(0), 0u);
  EXPECT_EQ(u16(2), 1u);
  ASSERT_EQ(u16(4), 8u);
  const unsigned sizes[] = {16, 20, 24, 32, 48, 64, 128, 256};
  for (std::size_t i = 0; i < 8; ++i) {
    // Entry i describes one image; the third, with i = 2, starts at 6 + 32 = 38.
    const std::size_t entry = 6 + 16 * i;
    // The width has a single byte, which cannot hold 256, so the format writes 0 for it.
    EXPECT_EQ(ico[entry] == 0 ? 256u : ico[entry], sizes[i]);
    EXPECT_EQ(u16(entry + 6), 32u);  // bits per pixel
    const std::size_t size = u32(entry + 8);
    const std::size_t offset = u32(entry + 12);
    // Size and offset come from the file, so they are checked before the image data is read
    // through them.
    ASSERT_LE(offset + size, ico.size());
    if (sizes[i] == 256) {
      // A PNG file opens with the byte 0x89, and the letters follow it, hence the + 1.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ico.data()) + offset + 1, 3), "PNG");
    } else {
      EXPECT_EQ(u32(offset), 40u);               // BITMAPINFOHEADER
      EXPECT_EQ(u32(offset + 4), sizes[i]);      // width
      // The header counts the rows of the colour image and of the mask below it, so a 48-pixel
      // image says 96.
      EXPECT_EQ(u32(offset + 8), 2 * sizes[i]);  // colour and mask
      EXPECT_EQ(u32(offset + 16), 0u);           // uncompressed
    }
  }
}

TEST(DefaultPaths, FromTheKnownFolders) {
  SetupFixture f;
  EXPECT_EQ(default_install_dir(f.folders), *f.folders.local_app_data / "Programs" / "TarvineFeeder");
  // With no local application data folder, the program goes to a fixed folder on drive C.
  EXPECT_EQ(default_install_dir(KnownFolders{}), fs::path("C:\\TarvineFeeder"));
  // Shortcut paths have no such fallback. An empty result makes the installer leave the shortcut
  // out without a log line, as the test with the missing desktop folder shows.
  EXPECT_EQ(desktop_shortcut_path(KnownFolders{}), std::nullopt);
  EXPECT_EQ(start_menu_shortcut_path(KnownFolders{}), std::nullopt);
}

}  // namespace
}  // namespace tarvine
