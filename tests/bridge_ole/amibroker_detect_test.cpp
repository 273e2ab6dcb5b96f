/*
 * Checks how AmiBroker folders are found, from the text a registry query prints to the final list
 * of installs. The first tests cover the steps alone: parsing the query output, repairing its
 * UTF-8, cutting a command line down to a folder and forming the key that compares folders. The
 * later ones run detect_amibroker_installs on a StandInHost, whose reg program answers from rules
 * set by the test and records its runs, so both the installs and the exact queries can be
 * compared. Rules have to be set before detection runs, and fixed folders are put on the host
 * object that fake.host() returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/bridge/amibroker_detect.h"
#include "core/bridge/amibroker_registry.h"
#include "tests/bridge_ole/stand_in_host.h"

namespace tarvine {
namespace {

using testing::fixture;
using testing::read_file;
using testing::StandInHost;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(RegQueryOutput, TakesTheFirstStringValue) {
  struct Case {
    const char* file;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"reg_app_paths.txt", R"("C:\Program Files\AmiBroker\Broker.exe" /automation)"},
      {"reg_install_dir_expand.txt", R"(%ProgramFiles%\AmiBroker)"},  // not expanded, trimmed
      {"reg_empty_then_value.txt", "{A1B2C3D4-0000-1111-2222-333344445555}"},
      {"reg_binary_only.txt", std::nullopt},
      {"reg_latin1_value.txt", "C:\\Users\\Jos\xEF\xBF\xBD\\AmiBroker"},  // bad UTF-8 replaced
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reg_query_output(read_file(fixture(c.file))), c.value) << c.file;
  // Empty output and the error text for a missing key both give nullopt, not an empty string, so a
  // caller can tell "no value" from a value.
  EXPECT_EQ(parse_reg_query_output(""), std::nullopt);
  EXPECT_EQ(parse_reg_query_output("ERROR: The system was unable to find the specified registry key"),
            std::nullopt);
}

TEST(RegQueryOutput, ReplacesInvalidUtf8) {
  EXPECT_EQ(utf8_replace_invalid("ok \xC3\xA9"), "ok \xC3\xA9");
  // A lead byte whose continuation byte is missing becomes one U+FFFD, written EF BF BD in UTF-8.
  EXPECT_EQ(utf8_replace_invalid("\xC3"), "\xEF\xBF\xBD");
  // ED A0 80 would decode to U+D800, which UTF-8 forbids. Each of the three bytes gets its own
  // replacement, so five bytes in become 1 + 9 + 1 = 11 bytes out.
  EXPECT_EQ(utf8_replace_invalid("a\xED\xA0\x80z"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");  // surrogate
  EXPECT_EQ(utf8_replace_invalid("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(ExeFolderFromCommand, DropsQuotesAndArgumentsAndNeedsAnExistingPath) {
  TempDir dir("cmd");
  // The blank in "Program Files" matters: the case without quotes shows that the command cannot
  // simply be cut at its first blank.
  const fs::path ab = dir.path() / "Program Files" / "AmiBroker";
  fs::create_directories(ab);
  testing::write_file(ab / "Broker.exe", "x");
  const std::string a = ab.string();
  struct Case {
    std::string command;
    std::optional<std::string> folder;
  };
  // The result depends on the disk as well as the text. Missing.exe is well formed but gives
  // nullopt, while Broker.exe.bak, which does not exist either, is cut to Broker.exe, which does.
  // The folder comes back spelled as in the command.
  const Case cases[] = {
      {"\"" + a + "/Broker.exe\" /automation", a},
      {"  \"" + a + "/Broker.exe\"  ", a},
      {a + "/Broker.exe", a},
      {"\"" + a + "\"", a},  // a folder is taken as it is
      {a + "/Missing.exe /x", std::nullopt},
      {a + "/Broker.exe.bak", a},  // cut after ".exe"
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(exe_folder_from_command(c.command), c.folder) << c.command;
}

// The key lowers the case and drops the separators at the end, but a forward slash inside stays a
// forward slash. The last case shows that a finished key maps to itself.
TEST(InstallFolderKey, IgnoresCaseAndTrailingSeparators) {
  EXPECT_EQ(install_folder_key(R"(C:\Program Files\AmiBroker\)"), R"(c:\program files\amibroker)");
  EXPECT_EQ(install_folder_key("C:/AmiBroker//"), "c:/amibroker");
  EXPECT_EQ(install_folder_key(R"(c:\program files\amibroker)"), R"(c:\program files\amibroker)");
}

std::string reg_answer(const std::string& args, const std::string& type, const std::string& value) {
  return "@@ " + args + "\nexit 0\nout\n\r\nHKEY_SOMEWHERE\r\n    (Default)    " + type + "    " + value +
         "\r\n\r\n";
}

// The queries are written with "|" between arguments, the form joined_runs produces, so one
// constant serves both as rule header and as expected run. /ve asks for a key's default value, /v
// for a named one.
constexpr const char* kClsidQuery = "query|HKCR\\Broker.Application\\CLSID|/ve";
// The class id in this key must equal the one in the answer to kClsidQuery, because detection
// builds this query from that answer.
constexpr const char* kServerQuery =
    "query|HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\LocalServer32|/ve";
constexpr const char* kAppPathsQuery =
    "query|HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Broker.exe|/ve";
constexpr const char* kAppPathsX86Query =
    "query|HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Broker.exe|/ve";
constexpr const char* kHkcuQuery = "query|HKCU\\Software\\TJP\\Broker|/v|InstallDir";
constexpr const char* kHklmQuery = "query|HKLM\\SOFTWARE\\TJP\\Broker|/v|InstallDir";
constexpr const char* kWowQuery = "query|HKLM\\SOFTWARE\\WOW6432Node\\TJP\\Broker|/v|InstallDir";

// Flattens each recorded run into the "a|b|c" form of the query constants. The order of runs is
// kept, so one comparison checks which queries were made and in what sequence.
std::vector<std::string> joined_runs(const testing::StandIn& program) {
  std::vector<std::string> out;
  for (const auto& run : program.runs()) {
    std::string j;
    for (const auto& a : run.args) j += (j.empty() ? "" : "|") + a;
    out.push_back(j);
  }
  return out;
}

TEST(DetectAmiBrokerInstalls, WalksEverySourceInOrderAndKeepsEachFolderOnce) {
  StandInHost fake;
  const fs::path root = fake.root.path();
  const fs::path com = root / "COM AmiBroker";
  const fs::path program_files = root / "Program Files" / "AmiBroker";
  const fs::path no_exe = root / "NoExe";
  const fs::path drive_d = root / "Drive D AmiBroker";
  // This folder exists but gets no program file, so it must not be listed.
  const fs::path empty = root / "Empty";
  const fs::path arm = root / "Arm";
  for (const auto& f : {com, program_files, no_exe, drive_d, empty, arm}) fs::create_directories(f);
  fs::copy_file(fixture("pe_x64.exe"), com / "Broker.exe");
  fs::copy_file(fixture("pe_x86.exe"), program_files / "Broker.exe");
  // Here the program is named Broker64.exe and there is no Broker.exe, yet the folder is expected
  // in the result.
  fs::copy_file(fixture("pe_x64.exe"), drive_d / "Broker64.exe");
  // This folder has a Broker.exe but is absent from the expected list, so having the file is not
  // enough to be reported.
  fs::copy_file(fixture("pe_arm64.exe"), arm / "Broker.exe");

  // The two blanks after the class id must be trimmed, or the server query would not match its
  // rule and would fall through to the "@@ *" rule, which answers with exit code 1.
  fake.reg.set_rules(
      reg_answer(kClsidQuery, "REG_SZ", "{11111111-2222-3333-4444-555555555555}  ") +
      reg_answer(kServerQuery, "REG_SZ", "\"" + (com / "Broker.exe").string() + "\" /automation") +
      reg_answer(kAppPathsQuery, "REG_SZ", "\"" + (program_files / "Broker.exe").string() + "\" /x") +
      reg_answer(kAppPathsX86Query, "REG_EXPAND_SZ", "\"" + com.string() + "\"") +  // seen already
      reg_answer(kHkcuQuery, "REG_SZ", " \"" + no_exe.string() + "\" ") +           // no Broker.exe
      reg_answer(kHklmQuery, "REG_SZ", (root / "Gone").string()) +                 // not a folder
      "@@ *\nexit 1\nout\nERROR: The system was unable to find the specified registry key or value.\n");

  AmiBrokerHost host = fake.host();
  host.fixed_folders = {
      {ascii_upper(program_files.string()) + "/", "Program Files (64-bit)"},  // App Paths wins its label
      {empty.string(), "Program Files (x86)"},
      {arm.string(), "Drive C"},
      {drive_d.string(), "Drive D"},
  };

  // The order is that of the sources, and a folder keeps the label of the first source that named
  // it: the COM folder turns up again under App Paths x86 but stays "COM Broker.Application". The
  // architecture follows the program file, so the "App Paths x64" entry can be X86.
  const std::vector<AmiBrokerInstall> expected = {
      {com.string(), "Registry (COM Broker.Application)", AmiBrokerArch::X64},
      {program_files.string(), "Registry (App Paths x64)", AmiBrokerArch::X86},
      {drive_d.string(), "Drive D", AmiBrokerArch::X64},
  };
  EXPECT_EQ(detect_amibroker_installs(host), expected);
  // All seven queries run although the first two already lead to an install: detection does not
  // stop at the first hit.
  EXPECT_EQ(joined_runs(fake.reg),
            (std::vector<std::string>{kClsidQuery, kServerQuery, kAppPathsQuery, kAppPathsX86Query,
                                      kHkcuQuery, kHklmQuery, kWowQuery}));
  // Asked after the list of runs was compared, so that queries made here cannot add to it.
  EXPECT_EQ(first_detected_install(host), expected.front());
}

TEST(DetectAmiBrokerInstalls, SkipsTheServerQueryWithoutAClassIdAndWorksWithoutRegistry) {
  StandInHost fake;
  const fs::path tjp = fake.root.path() / "TJP AmiBroker";
  fs::create_directories(tjp);
  fs::copy_file(fixture("pe_x86.exe"), tjp / "Broker.exe");
  // Just the last registry source answers. With no class id the server key cannot be formed, so
  // six queries are expected below instead of seven.
  fake.reg.set_rules(reg_answer(kWowQuery, "REG_SZ", "\"" + tjp.string() + "\"") + "@@ *\nexit 1\n");

  AmiBrokerHost host = fake.host();
  EXPECT_EQ(detect_amibroker_installs(host),
            (std::vector<AmiBrokerInstall>{{tjp.string(), "Registry (WOW6432 TJP)", AmiBrokerArch::X86}}));
  EXPECT_EQ(joined_runs(fake.reg), (std::vector<std::string>{kClsidQuery, kAppPathsQuery, kAppPathsX86Query,
                                                             kHkcuQuery, kHklmQuery, kWowQuery}));

  // No system folder (not Windows): the registry adds nothing, fixed folders still count.
  host.system_folder.reset();
  EXPECT_TRUE(detect_amibroker_installs(host).empty());
  EXPECT_EQ(first_detected_install(host), std::nullopt);
  host.fixed_folders = {{tjp.string() + "/", "Drive C"}};
  // The slash at the end survives in the reported folder: the install carries the path as it was
  // given, not its comparison key.
  EXPECT_EQ(detect_amibroker_installs(host),
            (std::vector<AmiBrokerInstall>{{tjp.string() + "/", "Drive C", AmiBrokerArch::X86}}));
}

TEST(DetectAmiBrokerInstalls, DefaultFixedFoldersInOrder) {
  const auto fixed = default_fixed_folders();
  // ASSERT rather than EXPECT, because the lines below index up to fixed[3].
  ASSERT_EQ(fixed.size(), 4u);
  EXPECT_EQ(fixed[0].folder, "C:\\Program Files\\AmiBroker");
  EXPECT_EQ(fixed[0].label, "Program Files (64-bit)");
  EXPECT_EQ(fixed[1].folder, "C:\\Program Files (x86)\\AmiBroker");
  EXPECT_EQ(fixed[1].label, "Program Files (x86)");
  EXPECT_EQ(fixed[2].folder, "C:\\AmiBroker");
  EXPECT_EQ(fixed[2].label, "Drive C");
  EXPECT_EQ(fixed[3].folder, "D:\\AmiBroker");
  EXPECT_EQ(fixed[3].label, "Drive D");

  const AmiBrokerHost host = default_amibroker_host();
#ifdef _WIN32
  // Windows' own system programs, and the fixed folders to look at.
  ASSERT_TRUE(host.system_folder.has_value());
  EXPECT_TRUE(std::filesystem::exists(*host.system_folder / "reg.exe"));
  EXPECT_TRUE(std::filesystem::exists(*host.system_folder / "cscript.exe"));
  ASSERT_EQ(host.fixed_folders.size(), fixed.size());
  for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(host.fixed_folders[i].folder, fixed[i].folder);
#else
  // This host is not Windows: no system programs, no drive C to look at.
  EXPECT_FALSE(host.system_folder.has_value());
  EXPECT_TRUE(host.fixed_folders.empty());
#endif
  EXPECT_TRUE(host.temp_folder.has_value());
  EXPECT_TRUE(host.program_folder.has_value());
  EXPECT_TRUE(detect_amibroker_installs().empty());
}

}  // namespace
}  // namespace tarvine
