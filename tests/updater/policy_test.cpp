// Address rules, digest and file-name rules, and the setup's command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/fakes/temp_folder.h"

#include "core/updater/installer_names.h"
#include "core/updater/platform_url.h"
#include "core/updater/silent_launch.h"
#include "core/updater/write_probe.h"
#include "core/updater/version_check.h"

namespace tarvine {
namespace {

// Outer blanks and all trailing slashes go, while letter case and a base path stay. A known form
// with the wrong scheme and text that is no web address get different messages.
TEST(PlatformUrl, Normalisation) {
  EXPECT_EQ(*normalize_platform_url("  https://portal.example//  "), "https://portal.example");
  EXPECT_EQ(*normalize_platform_url("HTTPS://Portal.example/base/"), "HTTPS://Portal.example/base");
  EXPECT_EQ(normalize_platform_url("ftp://portal.example").error(),
            "Portal URL must use http or https");
  EXPECT_EQ(normalize_platform_url("portal.example").error(), "Invalid Tarvine portal URL");
  EXPECT_EQ(normalize_platform_url("").error(), "Invalid Tarvine portal URL");
  EXPECT_EQ(normalize_platform_url("https://a b").error(), "Invalid Tarvine portal URL");

  // The double slash is removed before the path is added, so the result has a single slash after
  // the port. The version in the query is the program's own, 1.1.1.
  EXPECT_EQ(*version_check_url(" http://127.0.0.1:9//"),
            "http://127.0.0.1:9/api/auth/feed-client/version?current_version=1.1.1");
  EXPECT_EQ(*version_check_url("https://p.example/tenant"),
            "https://p.example/tenant/api/auth/feed-client/version?current_version=1.1.1");
  EXPECT_FALSE(version_check_url("ftp://p.example").ok());
}

TEST(InstallerUrl, Policy) {
  struct Case {
    const char* url;
    const char* reference;
    bool allowed;
  };
  // An https installer may come from any host, even with an empty reference. Plain http is allowed
  // only from the reference's host, compared without regard to case or port; a reference that does
  // not parse has no host to match. Other schemes and relative addresses are refused.
  const Case cases[] = {
      {"https://cdn.other.example/setup.exe", "https://portal.example", true},
      {"  https://cdn.other.example/setup.exe ", "", true},
      {"http://portal.example:8080/s.exe", "https://portal.example", true},
      {"http://PORTAL.example/s.exe", "https://portal.example:444", true},
      {"http://127.0.0.1:5000/s.exe", "http://127.0.0.1:9", true},
      {"http://evil.example/s.exe", "https://portal.example", false},
      {"http://portal.example/s.exe", "not a url", false},
      {"file:///tmp/s.exe", "https://portal.example", false},
      {"ftp://portal.example/s.exe", "https://portal.example", false},
      {"", "https://portal.example", false},
      {"/s.exe", "https://portal.example", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_installer_url(c.url, c.reference), c.allowed) << c.url;
  }
}

TEST(InstallerNames, DigestAndStem) {
  EXPECT_TRUE(is_sha256_hex(std::string(64, 'a')));
  // Outer white space is ignored and upper-case digits count, but there must be exactly 64 of
  // them.
  EXPECT_TRUE(is_sha256_hex(" " + std::string(64, 'F') + "\n"));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(65, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "g"));
  // Letters, digits and dots stay, and each other character becomes one underscore, so no path
  // separator reaches the file name.
  EXPECT_EQ(installer_file_stem("2.0.0-beta 1"), "2.0.0_beta_1");
  // The two bytes C3 A9 are one character and give one underscore, the slash gives the second.
  // Replacing byte by byte would give three.
  EXPECT_EQ(installer_file_stem("1.\xc3\xa9/..\\x"), "1.__.._x");
  EXPECT_EQ(installer_part_name("1.1.1"), "TarvineFeeder-Setup-1.1.1.exe.part");
  EXPECT_EQ(installer_final_name("1.1.1"), "TarvineFeeder-Setup-1.1.1.exe");
}

TEST(SetupCommandLine, ArgumentsAndQuoting) {
  // A blank AmiBroker folder leaves out the option together with its value; otherwise the outer
  // blanks are trimmed. The list holds plain, unquoted values, since quoting belongs to the single
  // string for the elevated start.
  EXPECT_EQ(installer_arguments(42, "/opt/feeder", "  "),
            (std::vector<std::string>{"--silent", "--wait-pid", "42", "--dir", "/opt/feeder",
                                      "--launch"}));
  EXPECT_EQ(installer_arguments(7, "/opt/feeder", " C:\\Program Files\\AmiBroker\\ "),
            (std::vector<std::string>{"--silent", "--wait-pid", "7", "--dir", "/opt/feeder",
                                      "--amibroker-dir", "C:\\Program Files\\AmiBroker\\",
                                      "--launch"}));
  EXPECT_EQ(quote_windows_arg("C:\\Feeder"), "C:\\Feeder");
  // The blank forces quotes, and the last backslash is doubled. A single one would escape the
  // closing quote and run into the next argument.
  EXPECT_EQ(quote_windows_arg("C:\\Program Files\\AmiBroker\\"), "\"C:\\Program Files\\AmiBroker\\\\\"");
  EXPECT_EQ(quote_windows_arg("a\"b"), "\"a\\\"b\"");
  // Backslashes before a quote are doubled and one more escapes the quote itself: two become five.
  EXPECT_EQ(quote_windows_arg("a\\\\\"b c"), "\"a\\\\\\\\\\\"b c\"");
  // A backslash that is not followed by a quote has no special meaning to Windows argument
  // parsing, so it stays single.
  EXPECT_EQ(quote_windows_arg("a\\b c"), "\"a\\b c\"");
  EXPECT_EQ(windows_parameters({"--dir", "C:\\Feeder", "--amibroker-dir", "C:\\Program Files\\AmiBroker\\"}),
            "--dir C:\\Feeder --amibroker-dir \"C:\\Program Files\\AmiBroker\\\\\"");
}

// Records what it was asked to start; never starts anything.
class RecordingStarter final : public InstallerStarter {
 public:
  Status start_child(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) override {
    child_program = program;
    child_args = arguments;
    return child_ok ? ok_status() : Status(fail("No such file"));
  }
  std::intptr_t start_elevated(const std::filesystem::path& program,
                               const std::string& parameters) override {
    elevated_program = program;
    elevated_params = parameters;
    return elevated_result;
  }
  bool child_ok = true;
  // The shell reports success as a value above 32, so 42 counts as an accepted start.
  std::intptr_t elevated_result = 42;
  std::filesystem::path child_program, elevated_program;
  std::vector<std::string> child_args;
  std::string elevated_params;
};

TEST(SilentLaunch, WritableFolderStartsAChildElseTheElevatedPath) {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("tarvine-launch-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);

  RecordingStarter plain;
  // The folder is writable, so the plain start is used. The 9 is passed on as the process to wait
  // for and also ends the name of the probe file.
  ASSERT_TRUE(launch_silent_installer("/tmp/Setup.exe", dir, "C:\\AB", plain, 9).ok());
  EXPECT_EQ(plain.child_program, "/tmp/Setup.exe");
  EXPECT_EQ(plain.child_args, installer_arguments(9, dir, "C:\\AB"));
  EXPECT_TRUE(plain.elevated_params.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir));  // the probe is gone

  plain.child_ok = false;
  EXPECT_EQ(launch_silent_installer("/tmp/Setup.exe", dir, "", plain, 9).error(),
            "Failed to launch silent update installer");

  // A folder that cannot take files (here: one that does not exist).
  const auto locked = dir / "missing" / "Program Files";
  // A second recorder, so that its empty child_args shows that the plain start was not tried for
  // this folder.
  RecordingStarter elevated;
  ASSERT_TRUE(launch_silent_installer("/tmp/Setup.exe", locked, "C:\\Program Files\\AmiBroker\\",
                                      elevated, 9)
                  .ok());
  EXPECT_TRUE(elevated.child_args.empty());
  EXPECT_EQ(elevated.elevated_program, "/tmp/Setup.exe");
  // The elevated start takes one string, so the quoting matters here: both folders contain a
  // blank, and the trailing backslash of the AmiBroker folder is doubled.
  EXPECT_EQ(elevated.elevated_params,
            "--silent --wait-pid 9 --dir \"" + locked.string() +
                "\" --amibroker-dir \"C:\\Program Files\\AmiBroker\\\\\" --launch");

  // 5 is not above 32, so the launch fails, and the message carries the number.
  elevated.elevated_result = 5;  // the user refused the prompt
  EXPECT_EQ(launch_silent_installer("/tmp/Setup.exe", locked, "", elevated, 9).error(),
            "Administrator elevation was cancelled or failed (ShellExecuteW=5).");

  // An existing probe name makes the folder count as not writable.
  std::ofstream(dir / ".tarvine_write_probe_9") << "x";
  RecordingStarter taken;
  // The file made above ends in 9, the id passed here. With another id the probe would use a free
  // name and the plain start would be chosen.
  ASSERT_TRUE(launch_silent_installer("/tmp/Setup.exe", dir, "", taken, 9).ok());
  EXPECT_FALSE(taken.elevated_params.empty());
  std::filesystem::remove_all(dir);
}

// Every way through the launch leaves the installation folder as it was: the
// probe is closed before it is removed (Windows keeps an open file), and a
// file that already had the probe's name is neither truncated nor removed.
TEST(SilentLaunch, NoProbeFileStaysBehind) {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("tarvine-probe-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "TarvineFeeder.exe") << "feeder";
  // Reads the folder again at each call and matches the prefix only, so a leftover of any process
  // id is found.
  const auto stray_probes = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".tarvine_write_probe_", 0) == 0) names.push_back(name);
    }
    return names;
  };

  RecordingStarter starter;
  // The repeated 9 matters: a probe left by the first launch would make the second see the folder
  // as not writable and take the elevated path.
  for (std::uint32_t pid : {9u, 9u, 4242u}) {
    ASSERT_TRUE(launch_silent_installer("/tmp/Setup.exe", dir, "", starter, pid).ok());
    EXPECT_EQ(stray_probes(), std::vector<std::string>{}) << pid;
  }
  starter.child_ok = false;  // a failed start after the probe
  EXPECT_FALSE(launch_silent_installer("/tmp/Setup.exe", dir, "", starter, 10).ok());
  EXPECT_EQ(stray_probes(), std::vector<std::string>{});
  // Covers all four launches above: each found the folder writable, and the failed plain start was
  // reported without an elevated attempt.
  EXPECT_TRUE(starter.elevated_params.empty());

  // True means that the file could be created new and was removed again. An existing name or a
  // missing folder gives false.
  EXPECT_TRUE(probe_new_file(dir / "probe"));
  EXPECT_FALSE(std::filesystem::exists(dir / "probe"));
  EXPECT_FALSE(probe_new_file(dir / "missing" / "probe"));

  // Somebody else's file of that name: not writable, and the file is untouched.
  std::ofstream(dir / ".tarvine_write_probe_11", std::ios::binary) << "not ours";
  // A fresh recorder is needed, because the earlier one already holds arguments from plain starts.
  RecordingStarter taken;
  ASSERT_TRUE(launch_silent_installer("/tmp/Setup.exe", dir, "", taken, 11).ok());
  EXPECT_FALSE(taken.elevated_params.empty());
  EXPECT_TRUE(taken.child_args.empty());
  std::ifstream in(dir / ".tarvine_write_probe_11", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not ours");
  // Windows does not remove a file that is still open, so the stream is closed before the folder
  // is deleted.
  in.close();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvine

namespace tarvine {
namespace {

// The real plain start on this system: a stand-in records its arguments.
TEST(SilentLaunch, SystemStarterSpawnsByAbsolutePathWithExactArguments) {
  // The stand-in may still be ending when the test does (Windows keeps a
  // running program's file): the folder goes quietly, whenever it can.
  testing::TempFolder folder("spawn");
  const auto dir = folder.path();
  // The blank in the folder name shows that an argument with a blank arrives whole. The folder
  // must exist, or the probe would fail and the elevated start would be chosen.
  std::filesystem::create_directories(dir / "install dir");
  const auto program = dir / "TarvineFeeder-Setup-1.2.0.exe";
  // The copy writes its arguments next to itself, in a file named after its own path, so the test
  // looks for them beside the copy.
  std::filesystem::copy_file(TARVINE_STAND_IN_PATH, program);
  auto starter = make_system_installer_starter();
  ASSERT_TRUE(launch_silent_installer(program, dir / "install dir", " C:\\A B\\ ", *starter, 77).ok());

  const auto args_file = std::filesystem::path(program.string() + ".run0.args");
  // The started program runs on its own, so the test waits for its file, up to 3000 times 5 ms or
  // about 15 seconds. If the file never appears, the list stays empty and the comparison fails.
  for (int i = 0; i < 3000 && !std::filesystem::exists(args_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(args_file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The outer blanks of the AmiBroker folder were trimmed before the start, while its inner blank
  // and last backslash arrive unchanged.
  EXPECT_EQ(lines, installer_arguments(77, dir / "install dir", "C:\\A B\\"));

  // The starter takes absolute paths only. A relative one would depend on the current folder.
  EXPECT_FALSE(starter->start_child("relative/Setup.exe", {}).ok());
}

}  // namespace
}  // namespace tarvine
