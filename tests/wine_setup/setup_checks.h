#pragma once
// What every whole-program setup test needs: a prefix with the setup program
// and an AmiBroker folder in it, the probe that reads results back the way
// Windows programs do, and the check of a finished installation against the
// build outputs.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/wine_setup/wine_prefix.h"

namespace tarvine::wine_test {

inline constexpr const char* kUninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvineFeeder";
inline constexpr const char* kShortcutName = "Tarvine AmiBroker ZuriZure.lnk";

// Skips the test, with its reason, unless scripts/test-windows named the programs.
#define TARVINE_WINE_PROGRAMS(var)                                  \
  auto var##_or = ::tarvine::wine_test::WinePrograms::from_environment(); \
  if (!var##_or) GTEST_SKIP() << var##_or.error();                   \
  const ::tarvine::wine_test::WinePrograms& var = *var##_or

// A file of tests/data.
fs::path test_data(const std::string& relative);

// A booted prefix named for the running test; fails the test when it cannot be made.
std::unique_ptr<WinePrefix> fresh_prefix(const WinePrograms& programs, const std::string& user = "tarvine");

// <folder>\Broker.exe from tests/data/amibroker/<pe>.
void make_amibroker(WinePrefix& prefix, const std::string& folder, const std::string& pe);

// Copies a setup program into the user's Downloads folder; gives its Windows path.
std::string place_setup(WinePrefix& prefix, const fs::path& setup, const std::string& name = "TarvineFeeder-Setup.exe");

std::string default_install_dir(const WinePrefix& prefix);
std::string desktop_shortcut(const WinePrefix& prefix);
std::string start_menu_shortcut(const WinePrefix& prefix);
std::string data_folder(const WinePrefix& prefix);  // the feeder's, under roaming app data

// setup_probe <command> <args...> <out>; gives the out file's text.
Result<std::string> probe(WinePrefix& prefix, const std::vector<std::string>& args);
// "key=value" lines.
std::map<std::string, std::string> key_values(const std::string& text);

struct Installed {
  std::string folder;     // Windows path
  std::string amibroker;  // Windows path; empty: not checked
  bool x86 = false;       // the 32-bit plugin in AmiBroker
  fs::path setup;         // the setup file expected as Uninstall.exe
  fs::path feeder;        // the feeder expected as TarvineFeeder.exe
};
// Files byte for byte, AmiBroker's folders, the uninstall entry's ten
// values and both shortcuts read back.
void expect_installed(WinePrefix& prefix, const WinePrograms& programs, const Installed& installed);
// Nothing of the program left: files, shortcuts, the uninstall entry.
void expect_uninstalled(WinePrefix& prefix, const std::string& folder);

// Every file below `folder` (relative path -> bytes).
std::map<std::string, std::string> snapshot(const fs::path& folder);

}  // namespace tarvine::wine_test
