/*
 * Prepares Wine prefixes for the setup tests and compares what an installation or an
 * uninstallation left there with what is expected. A test gets its prefix from fresh_prefix(),
 * which also copies the probe program in; probe() depends on that copy, and expect_installed()
 * reads the shortcuts through probe(). Paths are built as Windows paths and turned into host paths
 * by the prefix just before a file is touched. Failures are reported as gtest expectations of the
 * running test.
 */
#include "tests/wine_setup/setup_checks.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "core/bridge/amibroker_formats.h"

namespace tarvine::wine_test {

namespace {

const char* kProbe = "C:\\tarvine-probe\\setup_probe.exe";

// Needs a running test, since current_test_info() is null outside one. Parameterised names contain
// slashes, which would split the name into folders: "Sizes/Fit.Works/0" becomes
// "Sizes_Fit.Works_0".
std::string test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace

fs::path test_data(const std::string& relative) {
  const char* data = std::getenv("TARVINE_TEST_DATA");
  // An unset and an empty variable both fall back to the folder compiled in.
  return fs::path(data && *data ? data : TARVINE_SOURCE_DATA) / relative;
}

std::unique_ptr<WinePrefix> fresh_prefix(const WinePrograms& programs, const std::string& user) {
  auto prefix = WinePrefix::create(programs.work, test_name(), user);
  EXPECT_TRUE(prefix.ok()) << prefix.error();
  // The expectation above has already failed the test; the null return lets the caller stop with
  // its own ASSERT.
  if (!prefix) return nullptr;
  std::error_code ec;
  fs::create_directories((*prefix)->unix_path(kProbe).parent_path(), ec);
  // This call overwrites ec, so a folder that could not be made shows up as a failed copy. The
  // prefix is returned even then, with the test marked as failed.
  fs::copy_file(programs.probe, (*prefix)->unix_path(kProbe), fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << ec.message();
  return std::move(*prefix);
}

void make_amibroker(WinePrefix& prefix, const std::string& folder, const std::string& pe) {
  const fs::path broker = prefix.unix_path(folder + "\\Broker.exe");
  fs::create_directories(broker.parent_path());
  // The overloads without an error code throw, so a missing test file ends the test here and not
  // later in the setup program.
  fs::copy_file(test_data("amibroker/" + pe), broker, fs::copy_options::overwrite_existing);
}

std::string place_setup(WinePrefix& prefix, const fs::path& setup, const std::string& name) {
  const std::string windows = prefix.profile() + "\\Downloads\\" + name;
  const fs::path target = prefix.unix_path(windows);
  fs::create_directories(target.parent_path());
  fs::copy_file(setup, target, fs::copy_options::overwrite_existing);
  return windows;
}

std::string default_install_dir(const WinePrefix& prefix) {
  return prefix.local_app_data() + "\\Programs\\TarvineFeeder";
}

std::string desktop_shortcut(const WinePrefix& prefix) {
  return prefix.profile() + "\\Desktop\\" + kShortcutName;
}

std::string start_menu_shortcut(const WinePrefix& prefix) {
  return prefix.roaming_app_data() + "\\Microsoft\\Windows\\Start Menu\\Programs\\" + kShortcutName;
}

std::string data_folder(const WinePrefix& prefix) { return prefix.roaming_app_data() + "\\TarvineFeeder"; }

Result<std::string> probe(WinePrefix& prefix, const std::vector<std::string>& args) {
  // A fresh name for each call keeps a result of an earlier call from being read as this one's.
  // The probe expects the out file as its last argument.
  const std::string out = "C:\\tarvine-probe\\" + prefix.fresh_name("out") + ".txt";
  std::vector<std::string> argv = {kProbe};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out);
  auto ran = prefix.run(argv);
  if (!ran) return std::move(ran).take_error();
  // A command that ran but failed is an error too; its exit code tells which step of the probe
  // gave up.
  if (ran->exit_code != 0) {
    return fail("setup_probe " + args.front() + " exited with " + std::to_string(ran->exit_code) + ": " + ran->output);
  }
  return read_file(prefix.unix_path(out));
}

std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=' only, so "target=C:\a=b" keeps "C:\a=b" as its value, and
    // "arguments=" gives an empty value, not a missing key. Lines without '=' are dropped, and the
    // first of two equal keys wins.
    const auto eq = line.find('=');
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

// The ASSERTs return from this function only, so the calling test goes on after them, though it is
// marked as failed.
void expect_installed(WinePrefix& prefix, const WinePrograms& programs, const Installed& installed) {
  const std::string& folder = installed.folder;
  const fs::path dir = prefix.unix_path(folder);
  // Exactly the installed files: nothing else, no write probe left behind.
  std::set<std::string> names;
  std::error_code ec;
  // With the error code a missing folder yields no entries, and the comparison of names reports it
  // without an exception.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    // The name is taken as UTF-8 and copied byte by byte, because a u8string does not convert to
    // std::string.
    const std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  EXPECT_EQ(names, (std::set<std::string>{"TarvineFeeder.exe", "TarvineDataPlugin.dll", "TarvineDataPlugin_x64.dll",
                                          "TarvineDataPlugin_x86.dll", "tarvine_rt.format", "tarvine_backfill.format",
                                          "tarvine.ico", "Uninstall.exe"}))
      << folder;
  // An empty path stands for the build's own output; a test of an update names the newer feeder
  // and setup here.
  const fs::path feeder = installed.feeder.empty() ? programs.feeder : installed.feeder;
  const fs::path setup = installed.setup.empty() ? programs.setup : installed.setup;
  // In the install folder TarvineDataPlugin.dll is the x64 build whatever installed.x86 says; that
  // flag only chooses the plugin expected in AmiBroker's folder.
  const std::pair<const char*, fs::path> built[] = {
      {"TarvineFeeder.exe", feeder},
      {"TarvineDataPlugin_x64.dll", programs.plugin_x64},
      {"TarvineDataPlugin.dll", programs.plugin_x64},
      {"TarvineDataPlugin_x86.dll", programs.plugin_x86},
      {"tarvine.ico", programs.icon},
      {"Uninstall.exe", setup},
  };
  for (const auto& [name, file] : built) {
    // Compared inside EXPECT_TRUE, so a mismatch prints the two names and not the contents of
    // whole programs.
    EXPECT_TRUE(read_file(dir / name) == read_file(file)) << name << " differs from " << file;
  }
  EXPECT_EQ(read_file(dir / "tarvine_rt.format"), kRtFormatText);
  EXPECT_EQ(read_file(dir / "tarvine_backfill.format"), kBackfillFormatText);

  if (!installed.amibroker.empty()) {
    const fs::path amibroker = prefix.unix_path(installed.amibroker);
    EXPECT_TRUE(read_file(amibroker / "Plugins" / "TarvineDataPlugin.dll") ==
                read_file(installed.x86 ? programs.plugin_x86 : programs.plugin_x64))
        << "AmiBroker's plugin is not the " << (installed.x86 ? "32" : "64") << "-bit build";
    EXPECT_EQ(read_file(amibroker / "Formats" / "tarvine_rt.format"), kRtFormatText);
    EXPECT_EQ(read_file(amibroker / "Formats" / "tarvine_backfill.format"), kBackfillFormatText);
  }

  auto entry = prefix.export_key(kUninstallKey);
  ASSERT_TRUE(entry.ok()) << entry.error();
  ASSERT_TRUE(entry->count("URLInfoAbout"));
  EXPECT_EQ(entry->at("URLInfoAbout").rfind("https://", 0), 0u) << entry->at("URLInfoAbout");
  // The maps are compared whole, so an extra value fails as well as a missing one. URLInfoAbout
  // was checked above for its https prefix only and is copied from the entry to make the
  // comparison work. EstimatedSize is a fixed 0x41cc (16844), also when another feeder was
  // installed.
  const std::map<std::string, std::string> expected = {
      {"DisplayName", "Tarvine AmiBroker ZuriZure"},
      {"DisplayVersion", "1.1.1"},
      {"Publisher", "Tarvine Technologies"},
      {"InstallLocation", folder},
      {"DisplayIcon", folder + "\\tarvine.ico"},
      {"UninstallString", "\"" + folder + "\\Uninstall.exe\" --uninstall"},
      {"URLInfoAbout", entry->at("URLInfoAbout")},
      {"NoModify", "dword:00000001"},
      {"NoRepair", "dword:00000001"},
      {"EstimatedSize", "dword:000041cc"},
  };
  EXPECT_EQ(*entry, expected);

  for (const std::string& lnk : {desktop_shortcut(prefix), start_menu_shortcut(prefix)}) {
    auto read = probe(prefix, {"lnk", lnk});
    ASSERT_TRUE(read.ok()) << lnk << ": " << read.error();
    const auto fields = key_values(*read);
    // The probe leaves out a field it could not read, so an empty "arguments" here means the field
    // was read and was empty.
    const std::map<std::string, std::string> want = {
        {"target", folder + "\\TarvineFeeder.exe"},
        {"workdir", folder},
        {"icon", folder + "\\tarvine.ico,0"},
        {"description", "Tarvine Free Multi-Broker Real-Time AmiBroker ZuriZure"},
        {"arguments", ""},
    };
    EXPECT_EQ(fields, want) << lnk;
  }
}

void expect_uninstalled(WinePrefix& prefix, const std::string& folder) {
  EXPECT_FALSE(fs::exists(prefix.unix_path(desktop_shortcut(prefix))));
  EXPECT_FALSE(fs::exists(prefix.unix_path(start_menu_shortcut(prefix))));
  EXPECT_FALSE(prefix.key_exists(kUninstallKey));
  // The folder goes once cmd.exe has deleted Uninstall.exe (about a second after the end).
  const fs::path dir = prefix.unix_path(folder);
  EXPECT_TRUE(wait_until([&] { return !fs::exists(dir); }, std::chrono::seconds(60)))
      << folder << " is still there";
  // No write probe beside it either.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir.parent_path(), ec)) {
    // rfind(prefix, 0) returns 0 exactly when the name starts with the prefix, so any other result
    // passes.
    EXPECT_NE(entry.path().filename().string().rfind(".tarvine_write_probe_", 0), 0u) << entry.path();
  }
}

// Two snapshots can be compared with == to show that nothing changed. Folders are not recorded, so
// an empty one that appears or goes is not noticed, and a missing root gives an empty map.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::u8string name = fs::relative(entry.path(), folder).u8string();
    files.emplace(std::string(name.begin(), name.end()), read_file(entry.path()));
  }
  return files;
}

}  // namespace tarvine::wine_test
