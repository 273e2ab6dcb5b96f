/*
 * Installs into a fixture's private folders, runs the uninstaller over the result and checks the
 * log lines, the files left on disk and the external commands that were issued. The host's
 * program_path steers each run: its folder is the one cleaned, and its file name decides whether
 * run_uninstall returns a self-deletion command. That command is only data until
 * start_self_deletion gets it, so a test can look at it first. The fixture's fake reg, taskkill
 * and cmd programs record their arguments for the checks.
 */
#include <gtest/gtest.h>

#include "setup/install.h"
#include "setup/uninstall.h"
#include "tests/setup/setup_fixture.h"

namespace tarvine {
namespace {

using namespace testing;
using ms = std::chrono::milliseconds;

// /f makes reg.exe delete the key without asking; without it the command would wait for an answer
// nobody gives.
const std::vector<std::string> kDeleteArgs = {
    "delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvineFeeder", "/f"};

// Installs into f.install, then makes the copied Uninstall.exe the running program.
SetupHost installed(SetupFixture& f, const char* uninstaller_name = "Uninstall.exe") {
  SetupLog log;
  auto done = run_install(f.options(), log, f.host());
  EXPECT_TRUE(done.ok());
  // The stand-in cscript.exe writes no shortcut: put them where it would have.
  write_file(*desktop_shortcut_path(f.folders), "lnk");
  write_file(*start_menu_shortcut_path(f.folders), "lnk");
  // The rename must come before program_path is set below, so that the path names a file that
  // exists.
  if (std::string(uninstaller_name) != "Uninstall.exe") {
    fs::rename(f.install / "Uninstall.exe", f.install / uninstaller_name);
  }
  SetupHost host = f.host();
  host.program_path = f.install / uninstaller_name;
  // The sleeps are later compared as a whole list, so waits recorded during the install must not
  // be in it.
  f.sleeps.clear();
  return host;
}

TEST(RunUninstall, RemovesWhatTheInstallWroteAndSchedulesItsOwnDeletion) {
  SetupFixture f;
  const SetupHost host = installed(f);
  write_file(f.install / "notes.txt", "the user's own file");
  // installed() does not clear the taskkill record, so the uninstall's share is counted from here.
  const std::size_t kills_before = f.taskkill.runs().size();

  SetupLog log;
  const auto deletion = run_uninstall(log, host);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Stopping any running TarvineFeeder.exe process...",
                     "Removed Desktop shortcut.",
                     "Removed Start Menu shortcut.",
                     "Removed Windows Installed Apps registry entry.",
                     "Removed application files from " + f.install.string() + ".",
                     "Tarvine AmiBroker ZuriZure has been uninstalled.",
                 }));
  EXPECT_EQ(f.sleeps, (std::vector<ms>{ms(300)}));
  EXPECT_EQ(f.taskkill.runs().size(), kills_before + 1);
  // Only the last reg call is compared; earlier ones belong to the install.
  EXPECT_EQ(f.reg.runs().back().args, kDeleteArgs);

  // Uninstall.exe cannot be among these names, since it is expected to survive below.
  for (const auto name : kInstalledFiles) EXPECT_FALSE(fs::exists(f.install / std::string(name))) << name;
  EXPECT_FALSE(fs::exists(*desktop_shortcut_path(f.folders)));
  EXPECT_FALSE(fs::exists(*start_menu_shortcut_path(f.folders)));
  // Left alone: the uninstaller itself (cmd.exe deletes it later), foreign
  // files, and everything inside AmiBroker.
  EXPECT_TRUE(fs::exists(f.install / "Uninstall.exe"));
  EXPECT_TRUE(fs::exists(f.install / "notes.txt"));
  EXPECT_TRUE(fs::exists(f.amibroker / "Plugins/TarvineDataPlugin.dll"));
  EXPECT_TRUE(fs::exists(f.amibroker / "Formats/tarvine_rt.format"));
  EXPECT_TRUE(fs::exists(f.amibroker / "Formats/tarvine_backfill.format"));

  // Started only when the caller says the program ends: the running
  // uninstaller's file cannot be deleted before.
  ASSERT_TRUE(deletion.has_value());
  EXPECT_FALSE(f.cmd.started(0));
  const std::string exe = (f.install / "Uninstall.exe").string();
  // The ping sends two echo requests about a second apart, which gives the uninstaller time to
  // exit. Each & runs the next command whether or not the one before succeeded. rmdir without /S
  // removes only an empty folder, so here notes.txt would keep the folder, and 2>nul hides that
  // error.
  const std::vector<std::string> arguments = {
      "/C", "ping 127.0.0.1 -n 2 > nul & del /F /Q \"" + exe + "\" & rmdir \"" + f.install.string() + "\" 2>nul"};
  EXPECT_EQ(deletion->arguments, arguments);
  // cmd.exe reads its command line as written, quotes and all.
  EXPECT_TRUE(deletion->verbatim_arguments);
  start_self_deletion(deletion);
  // The command runs as a separate process, so its record is polled for, not read at once.
  ASSERT_TRUE(wait_until([&] { return f.cmd.runs().size() == 1; }));
#ifndef _WIN32
  EXPECT_EQ(f.cmd.runs()[0].args, arguments);
#endif
}

TEST(RunUninstall, UpperCaseUninstallerNameSchedulesToo) {
  SetupFixture f;
  const SetupHost host = installed(f, "UNINSTALL.EXE");
  SetupLog log;
  start_self_deletion(run_uninstall(log, host));
  ASSERT_TRUE(wait_until([&] { return f.cmd.runs().size() == 1; }));
  const auto runs = f.cmd.runs();
  // Joining the arguments lets the search work however the command line was split.
  std::string command;
  for (const auto& a : runs[0].args) command += a + " ";
  EXPECT_NE(command.find("UNINSTALL.EXE"), std::string::npos) << command;
}

TEST(RunUninstall, UnderAnotherNameItCleansOnlyItsOwnFolder) {
  SetupFixture f;
  SetupLog install_log;
  ASSERT_TRUE(run_install(f.options(), install_log, f.host()).ok());
  // The setup program's folder holds a stray feeder; one name there is a
  // folder that cannot be deleted as a file.
  const fs::path own = f.program.parent_path();
  write_file(own / "TarvineFeeder.exe", "stray");
  // A folder with a child cannot be removed by a plain delete. The run must carry on past it and
  // still log its remaining lines.
  fs::create_directories(own / "tarvine.ico" / "held");

  SetupLog log;
  // The running program is the setup program, not Uninstall.exe, so no self-deletion comes back.
  EXPECT_FALSE(run_uninstall(log, f.host()).has_value());
  // No shortcuts were on the machine: four lines.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Stopping any running TarvineFeeder.exe process...",
                     "Removed Windows Installed Apps registry entry.",
                     "Removed application files from " + own.string() + ".",
                     "Tarvine AmiBroker ZuriZure has been uninstalled.",
                 }));
  EXPECT_FALSE(fs::exists(own / "TarvineFeeder.exe"));
  EXPECT_TRUE(fs::exists(own / "tarvine.ico"));
  EXPECT_TRUE(fs::exists(own / "TarvineFeeder-Setup.exe"));
  // The real installation sits in another folder and must stay whole.
  for (const auto name : kInstalledFiles) EXPECT_TRUE(fs::exists(f.install / std::string(name))) << name;
  EXPECT_TRUE(f.cmd.runs().empty());
  EXPECT_FALSE(f.cmd.started(0));
}

TEST(RunUninstall, WithoutItsOwnPathItUsesTheDefaultFolder) {
  SetupFixture f;
  auto host = f.host();
  host.program_path.reset();
  const fs::path folder = default_install_dir(f.folders);
  write_file(folder / "TarvineFeeder.exe", "x");
  SetupLog log;
  (void)run_uninstall(log, host);
  EXPECT_EQ(log[2], "Removed application files from " + folder.string() + ".");
  EXPECT_FALSE(fs::exists(folder / "TarvineFeeder.exe"));
}

}  // namespace
}  // namespace tarvine
