// The elevated start of the setup program as Windows does it (the shell's
// "runas" verb): a stand-in in a folder with non-ASCII letters records the
// arguments it was given, which must be exactly the silent installer's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/updater/installer_start.h"
#include "core/updater/silent_launch.h"
#include "tests/fakes/temp_folder.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::vector<std::string> wait_for_lines(const fs::path& file) {
  for (int i = 0; i < 6000 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
#endif

TEST(ElevatedStart, ShellStartsTheSetupWithTheSilentArguments) {
#ifndef _WIN32
  GTEST_SKIP() << "the elevated start is the Windows shell's; elsewhere there is none";
#else
  testing::TempFolder temp("elevated");
  ASSERT_FALSE(temp.path().empty());
  const fs::path dir = temp.path() / fs::u8path("J\xC3\xBCrgen \xE0\xA4\xA8 Downloads");
  fs::create_directories(dir / "install dir");
  const fs::path program = dir / "TarvineFeeder-Setup-1.2.0.exe";
  fs::copy_file(TARVINE_STAND_IN_PATH, program);

  const std::vector<std::string> arguments =
      installer_arguments(77, dir / "install dir", "C:\\Program Files\\AmiBroker \"x\"\\");
  auto starter = make_system_installer_starter();
  // The shell reports success as a value above 32.
  EXPECT_GT(starter->start_elevated(program, windows_parameters(arguments)), 32);
  EXPECT_EQ(wait_for_lines(fs::path(program.wstring() + L".run0.args")), arguments);
#endif
}

}  // namespace
}  // namespace tarvine
