// The silent install as a user or the updater runs it: every file byte for
// byte in the default folder, the uninstall entry read back with reg.exe,
// both shortcuts read back through the shell, and the plugin of AmiBroker's
// bitness in its Plugins folder.
#include <gtest/gtest.h>

#include "tests/wine_setup/setup_checks.h"

namespace tarvine::wine_test {
namespace {

struct SilentCase {
  const char* name;
  std::string user;
  std::string amibroker;
  const char* broker_pe;
  bool x86;
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class WineSilentInstall : public ::testing::TestWithParam<SilentCase> {};

TEST_P(WineSilentInstall, InstallsEveryFileTheEntryAndBothShortcuts) {
  TARVINE_WINE_PROGRAMS(programs);
  const SilentCase& c = GetParam();
  auto prefix = fresh_prefix(programs, c.user);
  ASSERT_TRUE(prefix);
  make_amibroker(*prefix, c.amibroker, c.broker_pe);
  const std::string setup = place_setup(*prefix, programs.setup);

  const auto started = std::chrono::steady_clock::now();
  auto ran = prefix->run({setup, "/S", "--amibroker-dir", c.amibroker});
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->exit_code, 0) << ran->output;
  // For the record (not asserted: machine speed).
  RecordProperty("install_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - started)
                                                  .count()));

  expect_installed(*prefix, programs, {default_install_dir(*prefix), c.amibroker, c.x86, {}, {}});
  // Wine's own list of installed programs shows the entry.
  auto listed = prefix->run({"uninstaller", "--list"});
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_NE(listed->output.find("Tarvine AmiBroker ZuriZure"), std::string::npos) << listed->output;

  // The installed Uninstall.exe is the setup program: its version record,
  // manifest and icon as Windows reads them.
  auto read = probe(*prefix, {"version", default_install_dir(*prefix) + "\\Uninstall.exe"});
  ASSERT_TRUE(read.ok()) << read.error();
  const std::string expected =
      "fixed=1.1.1.0\n"
      "CompanyName=Tarvine Technologies\n"
      "FileDescription=Tarvine AmiBroker ZuriZure Setup Installer\n"
      "FileVersion=1.1.1.0\n"
      "InternalName=TarvineFeeder-Setup.exe\n"
      "OriginalFilename=TarvineFeeder-Setup.exe\n"
      "ProductName=Tarvine AmiBroker ZuriZure Setup\n"
      "ProductVersion=1.1.1.0\n"
      "manifest=asInvoker\n"
      "manifest=PerMonitorV2\n"
      "icon=yes\n";
  EXPECT_EQ(*read, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineSilentInstall,
    ::testing::Values(SilentCase{"Amibroker64", "tarvine", "C:\\AmiBroker64", "pe_x64.exe", false},
                      // A user profile and an AmiBroker folder with letters outside every ANSI code page.
                      SilentCase{"Amibroker32NonAsciiUser", "J\u00fcrgen \u0928\u092e\u0938\u094d\u0924\u0947",
                                 "C:\\Program Files (x86)\\AmiBr\u00f6ker \u0915\u0916", "pe_x86.exe", true}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// The file a user downloads: a 64-bit Windows GUI program.
TEST(WineSetupProgram, IsA64BitWindowsGuiProgram) {
  TARVINE_WINE_PROGRAMS(programs);
  const std::string head = read_file(programs.setup).substr(0, 4096);
  ASSERT_GE(head.size(), 0x40u);
  const auto u32 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(head[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(head[at + 2])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(head[at + 3])) << 24;
  };
  const std::size_t pe = u32(0x3C);
  ASSERT_LT(pe + 0x60, head.size());
  EXPECT_EQ(head.substr(pe, 4), std::string("PE\0\0", 4));
  EXPECT_EQ(u32(pe + 4) & 0xFFFF, 0x8664u);  // x86-64
  EXPECT_EQ(u32(pe + 24) & 0xFFFF, 0x20Bu);  // PE32+
  EXPECT_EQ(u32(pe + 24 + 68) & 0xFFFF, 2u);  // Windows GUI subsystem
}

}  // namespace
}  // namespace tarvine::wine_test
