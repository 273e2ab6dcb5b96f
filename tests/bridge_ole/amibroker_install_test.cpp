/*
 * Checks how the format files and the plugin DLL are put into an AmiBroker folder. Layout builds a
 * temporary AmiBroker folder and a separate program folder; a test adds a Broker.exe and candidate
 * DLLs, calls install_formats_and_plugin and compares the message, the plugin_installed flag and
 * the files on disk. The bitness of Broker.exe decides which DLL may be copied, while the format
 * files are written whether or not a plugin is found. The last test pins the order in which
 * candidates are searched, on which the other results rest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bridge/amibroker_formats.h"
#include "core/bridge/amibroker_install.h"
#include "tests/bridge_ole/stand_in_host.h"

namespace tarvine {
namespace {

using testing::fixture;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

// Both format texts are spelled out here in full, so changing a single $ line in the program fails
// these tests until it is changed here too.
constexpr const char* kRtFormat =
    "# Tarvine Free AmiBroker Real-Time Tick & Intraday Format\n"
    "$FORMAT Ticker, Date_YMD, Time, Open, High, Low, Close, Volume, OpenInt\n"
    "$SKIPLINES 0\n$SEPARATOR ,\n$CONT 1\n$GROUP 255\n$AUTOADD 1\n$DEBUG 0\n$TICKMODE 1\n";
// Apart from its title line, this differs from the real-time text just by lacking $TICKMODE 1.
constexpr const char* kBackfillFormat =
    "# Tarvine Free AmiBroker Intraday & EOD Backfill Format\n"
    "$FORMAT Ticker, Date_YMD, Time, Open, High, Low, Close, Volume, OpenInt\n"
    "$SKIPLINES 0\n$SEPARATOR ,\n$CONT 1\n$GROUP 255\n$AUTOADD 1\n$DEBUG 0\n";

// The order of the fields matters: members are initialised in the order they are declared, and
// each path below is built from root or from amibroker. The constructor creates the two top
// folders but not Formats or Plugins, so the installer has to create those itself.
struct Layout {
  TempDir root{"install"};
  fs::path amibroker = root.path() / "AmiBroker";
  fs::path program = root.path() / "Feeder";
  fs::path formats = amibroker / "Formats";
  fs::path plugin = amibroker / "Plugins" / "TarvineDataPlugin.dll";

  Layout() {
    fs::create_directories(amibroker);
    fs::create_directories(program);
  }
  // Call it at most once per Layout, since copy_file without options fails when the target exists.
  // A test that leaves it out has an AmiBroker folder whose bitness cannot be determined.
  void broker(const char* pe) const { fs::copy_file(fixture(pe), amibroker / "Broker.exe"); }
  // The name and the content are chosen separately, so a test can offer a DLL whose name promises
  // another bitness than its content has. Subfolders in the relative path are created as needed.
  void offer(const fs::path& relative, const char* pe) const {
    fs::create_directories((program / relative).parent_path());
    fs::copy_file(fixture(pe), program / relative);
  }
  void expect_formats() const {
    EXPECT_EQ(read_file(formats / "tarvine_rt.format"), kRtFormat);
    EXPECT_EQ(read_file(formats / "tarvine_backfill.format"), kBackfillFormat);
  }
};

TEST(InstallFormatsAndPlugin, CopiesOnlyAPluginOfAmiBrokersBitness) {
  Layout l;
  l.broker("pe_x86.exe");
  l.offer("TarvineDataPlugin_x86.dll", "pe_x64.exe");  // first candidate, wrong bitness: skipped
  l.offer("x86/TarvineDataPlugin.dll", "not_pe.exe");  // unverifiable: skipped
  l.offer("TarvineDataPlugin.dll", "pe_x86.exe");
  l.offer("tarvine_amibroker_plugin.dll", "pe_x86.exe");
  // An older format file must be replaced, not kept: expect_formats compares the whole text
  // afterwards.
  testing::write_file(l.formats / "tarvine_rt.format", "old");

  // The blanks around the path are trimmed before use, and the success message names the trimmed
  // path.
  auto result = install_formats_and_plugin("  " + l.amibroker.string() + "  ", l.program);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->message,
            "Installed .format files + 32-bit (x86) TarvineDataPlugin.dll into " + l.amibroker.string());
  EXPECT_TRUE(result->plugin_installed);
  EXPECT_EQ(read_file(l.plugin), read_file(fixture("pe_x86.exe")));
  l.expect_formats();
}

TEST(InstallFormatsAndPlugin, FindsTheBuildOutputOfA64BitAmiBroker) {
  Layout l;
  l.broker("pe_x64.exe");
  l.offer("target/x86_64-pc-windows-msvc/debug/tarvine_amibroker_plugin.dll", "pe_x64.exe");
  // This name comes third in the 64-bit search order and the debug build seventh, so the search
  // has to pass over a DLL of the wrong bitness and go on.
  l.offer("TarvineDataPlugin.dll", "pe_x86.exe");
  auto result = install_formats_and_plugin(l.amibroker.string(), l.program);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->plugin_installed);
  // Whatever the source file was called, the copy is named TarvineDataPlugin.dll.
  EXPECT_EQ(read_file(l.plugin), read_file(fixture("pe_x64.exe")));
}

TEST(InstallFormatsAndPlugin, SummariesWhenNoPluginIsCopied) {
  {
    Layout l;
    l.broker("pe_x64.exe");
    // The name says x64 but the content is the 32-bit fixture. The content decides, so this DLL is
    // not copied.
    l.offer("TarvineDataPlugin_x64.dll", "pe_x86.exe");
    auto result = install_formats_and_plugin(l.amibroker.string(), l.program);
    // A missing plugin is not an error: the call succeeds, and the message and the flag tell the
    // caller that just the formats were installed.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->message, "Installed tarvine_rt.format + tarvine_backfill.format into " +
                                   l.formats.string() +
                                   " (no matching 64-bit (x64) plugin DLL found; build target "
                                   "x86_64-pc-windows-msvc)");
    EXPECT_FALSE(result->plugin_installed);
    EXPECT_FALSE(fs::exists(l.plugin));
    l.expect_formats();
  }
  {
    // Without Broker.exe the bitness cannot be checked: nothing is copied.
    Layout l;
    l.offer("TarvineDataPlugin.dll", "pe_x64.exe");
    l.offer("TarvineDataPlugin_x64.dll", "pe_x64.exe");
    auto result = install_formats_and_plugin(l.amibroker.string(), l.program);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->message, "Installed tarvine_rt.format + tarvine_backfill.format into " +
                                   l.formats.string() +
                                   " (Broker.exe not found in folder to verify 32/64-bit DLL)");
    EXPECT_FALSE(result->plugin_installed);
    EXPECT_FALSE(fs::exists(l.plugin));
    l.expect_formats();
  }
  {
    // No program folder known: no plugin source at all.
    Layout l;
    l.broker("pe_x86.exe");
    auto result = install_formats_and_plugin(l.amibroker.string(), std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->plugin_installed);
  }
}

TEST(InstallFormatsAndPlugin, Failures) {
  {
    // The error quotes the path with its outer blanks, as it was passed in, although a path that
    // exists is trimmed in the success message.
    const std::string missing = " /nonexistent/AmiBroker ";
    auto result = install_formats_and_plugin(missing, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "AmiBroker folder ' /nonexistent/AmiBroker ' does not exist. Please check your AmiBroker path.");
  }
  {
    // The plugin is held open (here: a folder in its place): every copy
    // fails, the last failure is named, the formats are written.
    Layout l;
    l.broker("pe_x64.exe");
    l.offer("TarvineDataPlugin_x64.dll", "pe_x64.exe");
    l.offer("TarvineDataPlugin.dll", "pe_x64.exe");
    fs::create_directories(l.plugin);
    auto result = install_formats_and_plugin(l.amibroker.string(), l.program);
    ASSERT_FALSE(result.ok());
    // Both candidates fail to copy. TarvineDataPlugin_x64.dll is tried first, so the later
    // TarvineDataPlugin.dll is the one the error must name.
    const std::string prefix = "Installed .format files into " + l.formats.string() +
                               ", but plugin DLL copy failed (try Run as Administrator): Failed copying " +
                               (l.program / "TarvineDataPlugin.dll").string() + " -> " + l.plugin.string() +
                               ": ";
    // Just the prefix is compared, because the system's own error text follows it and differs
    // between platforms. The next check makes sure that some such text is there.
    EXPECT_EQ(result.error().substr(0, prefix.size()), prefix);
    EXPECT_GT(result.error().size(), prefix.size());
    l.expect_formats();
  }
  {
    // Formats cannot be written: the folder's place is taken by a file.
    Layout l;
    testing::write_file(l.formats, "not a folder");
    auto result = install_formats_and_plugin(l.amibroker.string(), l.program);
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
  }
}

TEST(PluginCandidates, ComeOnlyFromTheProgramFolderInOrder) {
  const fs::path p = "/opt/feeder";
  // The order is part of the contract, because an earlier candidate of the right bitness wins over
  // a later one. Names that state the bitness come before neutral ones, and those before build
  // output.
  const std::vector<fs::path> x64 = {
      p / "TarvineDataPlugin_x64.dll",
      p / "x64/TarvineDataPlugin.dll",
      p / "TarvineDataPlugin.dll",
      p / "tarvine_amibroker_plugin.dll",
      p / "target/x86_64-pc-windows-msvc/release/tarvine_amibroker_plugin.dll",
      p / "target/release/tarvine_amibroker_plugin.dll",
      p / "target/x86_64-pc-windows-msvc/debug/tarvine_amibroker_plugin.dll",
      p / "target/debug/tarvine_amibroker_plugin.dll",
  };
  // Not a mirror of the 64-bit list: the i686 debug build comes before the plain target/release
  // folder, and target/debug is not searched at all, which leaves seven entries instead of eight.
  const std::vector<fs::path> x86 = {
      p / "TarvineDataPlugin_x86.dll",
      p / "x86/TarvineDataPlugin.dll",
      p / "TarvineDataPlugin.dll",
      p / "tarvine_amibroker_plugin.dll",
      p / "target/i686-pc-windows-msvc/release/tarvine_amibroker_plugin.dll",
      p / "target/i686-pc-windows-msvc/debug/tarvine_amibroker_plugin.dll",
      p / "target/release/tarvine_amibroker_plugin.dll",
  };
  EXPECT_EQ(plugin_candidates(AmiBrokerArch::X64, p), x64);
  EXPECT_EQ(plugin_candidates(AmiBrokerArch::X86, p), x86);
  // An unknown architecture or a missing program folder gives an empty list, not a fallback to
  // some other folder.
  EXPECT_TRUE(plugin_candidates(AmiBrokerArch::Unknown, p).empty());
  EXPECT_TRUE(plugin_candidates(AmiBrokerArch::X64, std::nullopt).empty());
}

}  // namespace
}  // namespace tarvine
