/*
 * Checks how the setup program reads its command line: finding an option's value, parsing a
 * process number, choosing between install and uninstall, and filling in the options of a silent
 * install. The first three run through tables that pair an input with its expected answer. The
 * silent options build on the option lookup and add the detected AmiBroker folders and a default
 * folder, both passed in by the caller.
 */
#include <gtest/gtest.h>

#include "setup/command_line.h"
#include "setup/silent.h"

namespace tarvine {
namespace {

// The arguments start with the program name, as in argv. An expected nullopt covers both a missing
// option and one without a usable value.
struct OptionCase {
  SetupCommandLine args;
  const char* option;
  std::optional<std::string> expected;
};

TEST(FindOptionValue, BothFormsAndTheirEdges) {
  // The option name matches in any letter case when its value is the next argument, but exactly
  // when joined by "=". Values are trimmed, and a blank one is passed over while the search goes
  // on: "--dir", "  ", "--dir", "D:\Y" gives D:\Y. The first usable value wins. The next argument
  // is taken even if it looks like an option, and "--directory=" must not match as a longer
  // "--dir".
  const OptionCase cases[] = {
      {{"setup.exe", "--dir", "C:\\X"}, "--dir", "C:\\X"},
      {{"setup.exe", "--DIR", "C:\\X"}, "--dir", "C:\\X"},
      {{"setup.exe", "--dir=C:\\X"}, "--dir", "C:\\X"},
      {{"setup.exe", "--DIR=C:\\X"}, "--dir", std::nullopt},
      {{"setup.exe", "--dir", "  ", "--dir", "D:\\Y"}, "--dir", "D:\\Y"},
      {{"setup.exe", "--dir"}, "--dir", std::nullopt},
      {{"setup.exe", "--dir", "--launch"}, "--dir", "--launch"},
      {{"setup.exe", "--dir", "  C:\\Spaced Out \t"}, "--dir", "C:\\Spaced Out"},
      {{"setup.exe", "--dir=   "}, "--dir", std::nullopt},
      {{"setup.exe", "--dir=  ", "--dir", "E:\\Z"}, "--dir", "E:\\Z"},
      {{"setup.exe", "--directory=C:\\X"}, "--dir", std::nullopt},
      {{"setup.exe", "--dir=C:\\A", "--dir", "C:\\B"}, "--dir", "C:\\A"},
      {{"setup.exe", "--wait-pid", "+1234"}, "--wait-pid", "+1234"},
      {{"setup.exe"}, "--amibroker-dir", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_option_value(c.args, c.option), c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseWaitPid, AcceptsOnlyUnsigned32BitDecimals) {
  // One leading plus is allowed, blanks and a minus are not. 4294967295 is the largest 32-bit
  // value; one more must be refused, not wrapped to 0. The last row exceeds 64 bits as well, so a
  // wider accumulator cannot hide the overflow.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"1234", 1234u}, {"+1234", 1234u}, {"4294967295", 4294967295u}, {"0", 0u},
      {"12a", std::nullopt}, {"-5", std::nullopt}, {"4294967296", std::nullopt}, {"+", std::nullopt},
      {"", std::nullopt}, {" 12", std::nullopt}, {"++1", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_wait_pid(text), expected) << text;
}

// The file name is given apart from the arguments, because it can choose uninstall mode by itself.
struct ModeCase {
  SetupCommandLine args;
  const char* file_name;
  bool uninstall;
  bool silent;
};

TEST(ChooseSetupMode, FlagsAndTheProgramsOwnName) {
  // The flags match in any letter case, but "/silent" is not one of them. A file name that starts
  // with "uninstall", in any case, also selects uninstall mode; "my-uninstall.exe" does not, as
  // the word is not at the start. The two answers are independent: "Uninstall.exe" with "/S" gives
  // both.
  const ModeCase cases[] = {
      {{"C:\\d\\TarvineFeeder-Setup.exe"}, "TarvineFeeder-Setup.exe", false, false},
      {{"setup.exe", "/S"}, "TarvineFeeder-Setup.exe", false, true},
      {{"setup.exe", "/s"}, "TarvineFeeder-Setup.exe", false, true},
      {{"setup.exe", "--SILENT"}, "TarvineFeeder-Setup.exe", false, true},
      {{"setup.exe", "--Uninstall"}, "TarvineFeeder-Setup.exe", true, false},
      {{"Uninstall.exe", "/S"}, "Uninstall.exe", true, true},
      {{"Uninstall.exe"}, "Uninstall.exe", true, false},
      {{"x"}, "UNINSTALL-old.exe", true, false},
      {{"x"}, "my-uninstall.exe", false, false},
      {{"x"}, "", false, false},
      {{"x", "/silent"}, "setup.exe", false, false},
  };
  for (const auto& c : cases) {
    const SetupMode mode = choose_setup_mode(c.args, c.file_name);
    EXPECT_EQ(mode.uninstall, c.uninstall) << ::testing::PrintToString(c.args) << " " << c.file_name;
    EXPECT_EQ(mode.silent, c.silent) << ::testing::PrintToString(c.args) << " " << c.file_name;
  }
}

TEST(SilentInstallOptions, FolderFallbacksAndTheLaunchFlag) {
  const std::vector<AmiBrokerInstall> detected = {{"D:\\AB", "Drive D", AmiBrokerArch::X86}};
  {
    const auto o = silent_install_options({"s.exe", "/S"}, {}, "C:\\Users\\u\\AppData\\Local\\Programs\\TarvineFeeder");
    EXPECT_EQ(o.install_dir, "C:\\Users\\u\\AppData\\Local\\Programs\\TarvineFeeder");
    // With no detected installation and no option, a fixed folder is used.
    EXPECT_EQ(o.amibroker_dir, "C:\\Program Files\\AmiBroker");
    EXPECT_TRUE(o.install_plugin && o.desktop_shortcut && o.start_menu_shortcut && o.register_uninstall);
    EXPECT_FALSE(o.launch_after_install);
  }
  {
    const auto o = silent_install_options({"s.exe", "/S", "--launch"}, detected, "def");
    // A detected installation takes the place of the fixed folder.
    EXPECT_EQ(o.amibroker_dir, "D:\\AB");
    EXPECT_TRUE(o.launch_after_install);
  }
  {
    // "--dir" swallowing "--launch" as its folder still leaves the flag set.
    const auto o = silent_install_options({"s.exe", "--dir", "--launch", "--amibroker-dir=E:\\AB"}, detected, "def");
    EXPECT_EQ(o.install_dir, "--launch");
    // An explicit option outranks the detected folder D:\AB.
    EXPECT_EQ(o.amibroker_dir, "E:\\AB");
    EXPECT_TRUE(o.launch_after_install);
  }
}

}  // namespace
}  // namespace tarvine
