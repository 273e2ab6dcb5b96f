// The Windows program files as a user is handed them: 64-bit window
// programs that need nothing but Windows itself, with the manifest that
// keeps them unelevated and sharp on every monitor, and a version record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "tests/plugin/pe_image.h"
#include "tests/wine_road/pe_resources.h"

namespace tarvine::road {
namespace {

namespace fs = std::filesystem;

// DLLs that every supported Windows (10 and 11, x64) carries. Anything else
// (libwinpthread-1.dll, libstdc++-6.dll, a libcurl or OpenSSL DLL) would be
// missing on the user's computer.
const std::set<std::string> kSystemDlls = {
    "advapi32.dll", "bcrypt.dll",   "comctl32.dll", "comdlg32.dll", "crypt32.dll",  "dwmapi.dll",
    "gdi32.dll",    "imm32.dll",    "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",   "mswsock.dll",
    "ntdll.dll",    "ole32.dll",    "oleaut32.dll", "opengl32.dll", "rpcrt4.dll",   "secur32.dll",
    "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",  "user32.dll",   "userenv.dll",
    "uxtheme.dll",  "version.dll",  "winmm.dll",    "ws2_32.dll",   "wtsapi32.dll", "normaliz.dll",
    "wldap32.dll",  "dnsapi.dll",   "ncrypt.dll"};

// Import tables may spell DLL names in any case, so KERNEL32.dll has to become kernel32.dll to
// match the set. The lambda takes unsigned char because std::tolower is undefined for negative
// values other than EOF.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct Program {
  const char* file;  // in the 64-bit tree
  const char* product;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter,
// where it would otherwise dump the struct's raw bytes.
void PrintTo(const Program& p, std::ostream* out) { *out << p.file; }

class ProgramFile : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramFile, IsAWindowProgramOfWindowsAloneWithManifestAndVersion) {
  const char* tree = std::getenv("TARVINE_ROAD_WIN64_TREE");
  // An empty variable counts as unset: joined to an empty tree, the relative path would be looked
  // up in the current directory.
  if (tree == nullptr || *tree == '\0') {
    GTEST_SKIP() << "TARVINE_ROAD_WIN64_TREE (the 64-bit Windows build tree) is not set; "
                    "scripts/test-windows sets it";
  }
  const fs::path file = fs::path(tree) / GetParam().file;
  ASSERT_TRUE(fs::exists(file)) << file << " was not built";

  const auto pe = tarvine::testing::read_pe_facts(file.string());
  ASSERT_TRUE(pe) << file << " is not a PE file";
  // 0x8664 is the PE machine code of x64; a 32-bit x86 build would carry 0x14C.
  EXPECT_EQ(pe->machine, 0x8664);
  // With no imports the loop below would pass without checking anything.
  EXPECT_FALSE(pe->imports.empty());
  for (const std::string& dll : pe->imports) {
    EXPECT_TRUE(kSystemDlls.count(lower(dll))) << dll << " is not a Windows system DLL";
  }

  const auto facts = read_program_facts(file.string());
  ASSERT_TRUE(facts);
  // 2 is the GUI subsystem of the PE header, for which Windows opens no console window.
  EXPECT_EQ(facts->subsystem, 2) << "not a Windows GUI program";

  const auto* manifest = facts->first(kManifestResource);
  ASSERT_NE(manifest, nullptr) << "no application manifest";
  const std::string xml(manifest->begin(), manifest->end());
  // These are plain text searches, not XML parsing, so quotes and spacing must match exactly. The
  // DPI search begins at '>', which accepts whatever attributes dpiAwareness carries but wants
  // PerMonitorV2 as its whole content.
  EXPECT_NE(xml.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << xml;
  EXPECT_NE(xml.find(">PerMonitorV2</dpiAwareness>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("processorArchitecture=\"amd64\""), std::string::npos) << xml;

  const auto* version_bytes = facts->first(kVersionResource);
  ASSERT_NE(version_bytes, nullptr) << "no version record";
  const auto version = read_version_record(*version_bytes);
  ASSERT_TRUE(version) << "the version record cannot be read";
  // The version is held in four fields that could drift apart, so a new version number changes all
  // four expectations.
  EXPECT_EQ(version->file_version, "1.1.1.0");
  EXPECT_EQ(version->product_version, "1.1.1.0");
  EXPECT_EQ(version->text("FileVersion"), "1.1.1.0");
  EXPECT_EQ(version->text("ProductVersion"), "1.1.1.0");
  EXPECT_EQ(version->text("ProductName"), GetParam().product);
  // Only the last path part is compared: setup/TarvineFeeder-Setup.exe must record
  // TarvineFeeder-Setup.exe.
  EXPECT_EQ(version->text("OriginalFilename"), fs::path(GetParam().file).filename().string());
}

// The reader tells programs apart: the console helper of the road test has
// neither manifest nor version record.
TEST(ProgramFacts, AConsoleHelperIsNoWindowProgram) {
  const char* tree = std::getenv("TARVINE_ROAD_WIN64_TREE");
  if (tree == nullptr || *tree == '\0') GTEST_SKIP() << "TARVINE_ROAD_WIN64_TREE is not set";
  const auto facts = read_program_facts((fs::path(tree) / "tests/wine_road/road_trust_ca.exe").string());
  // A failed read ends the test here, so the null results below mean absent resources in a file
  // that was read.
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->subsystem, 3);
  EXPECT_EQ(facts->first(kManifestResource), nullptr);
  EXPECT_EQ(facts->first(kVersionResource), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Delivered, ProgramFile,
                         ::testing::Values(Program{"feeder/TarvineFeeder.exe", "Tarvine AmiBroker ZuriZure"},
                                           Program{"setup/TarvineFeeder-Setup.exe", "Tarvine AmiBroker ZuriZure Setup"}),
                         [](const auto& info) {
                           // The search is case-sensitive: the folder setup/ does not match, the
                           // Setup in the file name does. Test names must be unique, so a third
                           // program needs a name of its own here.
                           return std::string(info.param.file).find("Setup") != std::string::npos ? "Setup"
                                                                                                 : "Feeder";
                         });

}  // namespace
}  // namespace tarvine::road
