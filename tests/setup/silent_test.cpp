#include <gtest/gtest.h>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "setup/install.h"
#include "setup/setup_main.h"
#include "setup/silent.h"
#include "tests/setup/setup_fixture.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace tarvine {
namespace {

using namespace testing;

TEST(WaitForProcessExit, PollsTasklistUntilTheProcessIsGoneOrFiveSeconds) {
  struct Case {
    const char* rules;
    std::size_t runs;
    std::size_t sleeps;
  };
  const Case cases[] = {
      // Still listed every time: 25 polls 200 ms apart, then the wait gives up.
      {"@@ /FI|PID eq 1234|/NH\nout\nTarvineFeeder.exe             1234 Console    1     80,000 K\n", 25, 25},
      // tasklist's "no tasks" answer does not hold the number: gone at once.
      {"@@ *\nout\nINFO: No tasks are running which match the specified criteria.\n", 1, 0},
  };
  for (const auto& c : cases) {
    SetupFixture f;
    f.tasklist.set_rules(c.rules);
    wait_for_process_exit(f.host(), 1234);
    const auto runs = f.tasklist.runs();
    ASSERT_EQ(runs.size(), c.runs);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"/FI", "PID eq 1234", "/NH"}));
    EXPECT_EQ(f.sleeps.size(), c.sleeps);
  }
}

TEST(WaitForProcessExit, NoTasklistMeansNoWait) {
  SetupFixture f;
  auto host = f.host();
  host.system_folder.reset();
  wait_for_process_exit(host, 1234);
  EXPECT_TRUE(f.sleeps.empty());
}

TEST(RunSilentInstall, WaitsOnlyForAValidPidThenInstallsWithTheDetectedAmiBroker) {
  const std::pair<const char*, std::size_t> cases[] = {{"+1234", 1}, {"12a", 0}, {"-5", 0}, {"4294967296", 0}};
  for (const auto& [pid, polls] : cases) {
    SetupFixture f;
    f.broker("pe_x64.exe");  // found through the fixed folder
    f.tasklist.set_rules("@@ *\nout\nnothing\n");
    const SetupCommandLine args = {"TarvineFeeder-Setup.exe", "/S", "--wait-pid", pid};
    const SetupLog log = run_silent_install(args, f.host());
    EXPECT_EQ(f.tasklist.runs().size(), polls) << pid;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Installation completed successfully!");
    EXPECT_EQ(log[1], "Creating installation directory: " + default_install_dir(f.folders).string());
    EXPECT_TRUE(fs::exists(f.amibroker / "Plugins/TarvineDataPlugin.dll")) << pid;
  }
}

TEST(SetupMain, SilentModesEndWithSuccessAndTheWindowOtherwise) {
  SetupFixture f;
  const auto host = f.host();
  std::vector<bool> windows;
  const auto window = [&](bool uninstall) {
    windows.push_back(uninstall);
    return 7;
  };
  EXPECT_EQ(setup_main({"setup.exe"}, host, window), 7);
  EXPECT_EQ(setup_main({"setup.exe", "--uninstall"}, host, window), 7);
  EXPECT_EQ(windows, (std::vector<bool>{false, true}));

  // A failing install (no payload) is still success, and --launch starts nothing.
  auto broken = f.host();
  broken.program_path = setup_data("setup_stub.bin");
  EXPECT_EQ(setup_main({"setup.exe", "/S", "--launch"}, broken, window), 0);
  EXPECT_FALSE(fs::exists(default_install_dir(f.folders)));

  const SetupCommandLine install = {"setup.exe", "--silent", "--dir", f.install.string()};
  EXPECT_EQ(setup_main(install, host, window), 0);
  EXPECT_TRUE(fs::exists(f.install / "TarvineFeeder.exe"));
  // With "--uninstall" the "--dir" option is ignored: the program's own folder is cleaned.
  const SetupCommandLine uninstall = {"setup.exe", "/S", "--uninstall", "--dir", f.install.string()};
  EXPECT_EQ(setup_main(uninstall, host, window), 0);
  EXPECT_TRUE(fs::exists(f.install / "TarvineFeeder.exe"));
  EXPECT_EQ(windows.size(), 2u);
}

#ifndef _WIN32
// The real program, silently, on this computer's folders pointed at a temp
// tree. (On Windows tests/wine_setup runs the real program in a Wine prefix.)
int run_setup(const std::vector<std::string>& args, const fs::path& home) {
  std::vector<std::string> env_text = {"HOME=" + home.string(), "TMPDIR=" + (home / "tmp").string(),
                                       "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv_text[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The real program carries everything it installs: started alone in a
// download folder, it installs its own payload, and the installed copy
// uninstalls again.
TEST(SetupProgram, SilentInstallFromItsOwnFileThenSilentUninstallFromTheInstalledCopy) {
  SetupFixture f;
  const fs::path home = f.root.path() / "home";
  fs::create_directories(home / "tmp");
  const fs::path program = f.root.path() / "dl" / "TarvineFeeder-Setup";
  fs::create_directories(program.parent_path());
  fs::copy_file(TARVINE_SETUP_EXE, program);
  f.broker("pe_x86.exe");

  ASSERT_EQ(run_setup({program.string(), "/S", "--amibroker-dir", f.amibroker.string(), "--wait-pid", "1"}, home), 0);
  const fs::path folder = home / ".local/share/Programs/TarvineFeeder";
  for (const auto name : kInstalledFiles) EXPECT_TRUE(fs::exists(folder / std::string(name))) << name;
  EXPECT_EQ(read_file(folder / "TarvineFeeder.exe"), read_file(TARVINE_SETUP_PAYLOAD_FEEDER));
  EXPECT_EQ(read_file(folder / "TarvineDataPlugin_x64.dll"), read_file(TARVINE_SETUP_PAYLOAD_PLUGIN_X64));
  EXPECT_EQ(read_file(folder / "TarvineDataPlugin_x86.dll"), read_file(TARVINE_SETUP_PAYLOAD_PLUGIN_X86));
  EXPECT_EQ(read_file(folder / "tarvine.ico"), read_file(TARVINE_SETUP_PAYLOAD_ICON));
  EXPECT_EQ(read_file(folder / "Uninstall.exe"), read_file(TARVINE_SETUP_EXE));
  EXPECT_EQ(read_file(f.amibroker / "Plugins/TarvineDataPlugin.dll"), read_file(TARVINE_SETUP_PAYLOAD_PLUGIN_X86));
  // Nothing was put beside the program, and nothing was needed there.
  EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);

  ASSERT_EQ(run_setup({(folder / "Uninstall.exe").string(), "/S"}, home), 0);
  for (const auto name : kInstalledFiles) EXPECT_FALSE(fs::exists(folder / std::string(name))) << name;
  EXPECT_TRUE(fs::exists(f.amibroker / "Plugins/TarvineDataPlugin.dll"));
}
#endif

}  // namespace
}  // namespace tarvine
