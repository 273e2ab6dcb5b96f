/*
 * Tests the helpers that quote command lines, list running processes and start programs. The
 * quoting and name-matching cases are pure string work; later cases read names from a made-up
 * /proc folder, then from the live process list while a fake broker process runs. The runner cases
 * start a recording program and compare the arguments it logged with those passed in. Cases that
 * rest on Linux's /proc layout or on signals skip themselves on Windows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bridge/ole_import.h"
#include "core/platform/process_list.h"
#include "core/platform/process_runner.h"
#include "tests/bridge_ole/stand_in_host.h"

namespace tarvine {
namespace {

using testing::FakeAmiBrokerProcess;
using testing::StandIn;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(WindowsQuoting, ArgumentsSurviveTheRuntimeSplitRules) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Backslashes are doubled only where a quote follows them. In `a\"b` the backslash becomes two
  // and the quote gets one of its own, which makes three. The trailing backslash of `C:\Program
  // Files\` is doubled because it would otherwise escape the closing quote. An empty argument
  // needs its own pair of quotes or it would vanish from the line.
  const Case cases[] = {
      {"", R"("")"},
      {"//NoLogo", "//NoLogo"},
      {R"(C:\dir\file.vbs)", R"(C:\dir\file.vbs)"},
      {R"(C:\Program Files\x.vbs)", R"("C:\Program Files\x.vbs")"},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {"tab\there", "\"tab\there\""},
      {R"(HKLM\SOFTWARE\WOW6432Node\TJP\Broker)", R"(HKLM\SOFTWARE\WOW6432Node\TJP\Broker)"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_quote_argument(c.in), c.out) << c.in;

  // The program path is quoted although it holds no space, while `query` and `/ve` stay bare.
  EXPECT_EQ(windows_command_line(R"(C:\Windows\System32\reg.exe)",
                                 {"query", R"(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Broker.exe)", "/ve"}),
            R"("C:\Windows\System32\reg.exe" query "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Broker.exe" /ve)");
}

TEST(ProcessList, BaseNamesAndMatching) {
  EXPECT_EQ(executable_base_name(R"(C:\Program Files\AmiBroker\Broker.exe)"), "Broker.exe");
  EXPECT_EQ(executable_base_name("/usr/bin/bash"), "bash");
  EXPECT_EQ(executable_base_name("Broker64.exe"), "Broker64.exe");
  EXPECT_EQ(executable_base_name("dir/"), "");
  // Case is ignored but the whole name must match, so an added `.bak` or a leading `x` is no
  // match.
  EXPECT_TRUE(any_name_matches({"bash", "BROKER64.EXE"}, {"Broker.exe", "Broker64.exe"}));
  EXPECT_FALSE(any_name_matches({"Broker.exe.bak", "xBroker.exe"}, {"Broker.exe"}));
  EXPECT_FALSE(any_name_matches({}, {"Broker.exe"}));
}

// A Windows AmiBroker under Wine: the kernel knows the loader, argv[0] the
// Windows path.
TEST(ProcessList, ReadsNamesFromAProcFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "reads Linux's /proc layout; Windows lists processes from its own snapshot "
                  "(SeesARunningBrokerExe)";
#endif
  TempDir proc("proc");
  testing::write_file(proc.path() / "100" / "comm", "wine64-preload\n");
  // The `s` suffix builds a std::string of the full length. A plain literal would end at the first
  // NUL, which is what separates the arguments in cmdline.
  testing::write_file(proc.path() / "100" / "cmdline",
                      "C:\\Program Files\\AmiBroker\\Broker.exe\0/x\0"s);
  testing::write_file(proc.path() / "200" / "comm", "bash\n");
  fs::create_symlink("/usr/bin/bash", proc.path() / "200" / "exe");
  fs::create_directories(proc.path() / "300");  // a process that ended while we looked
  testing::write_file(proc.path() / "self" / "comm", "Broker64.exe\n");  // not a pid

  auto names = process_names_from_proc(proc.path());
  // Folder 300 has no files to read, and that must not turn the whole listing into an error.
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_TRUE(any_name_matches(*names, {"Broker.exe"}));
  EXPECT_TRUE(any_name_matches(*names, {"wine64-preload"}));
  EXPECT_TRUE(any_name_matches(*names, {"bash"}));
  // This name stands only in `self`, so finding it would mean that a folder without a numeric name
  // was read.
  EXPECT_FALSE(any_name_matches(*names, {"Broker64.exe"}));

  // An unreadable folder is an error, not an empty list, so a caller can tell "nothing runs" from
  // "could not look".
  EXPECT_FALSE(process_names_from_proc(proc.path() / "missing").ok());
}

TEST(ProcessList, SeesARunningBrokerExe) {
  TempDir dir("ami");
  // Declared after `dir`, so it is destroyed first: the process has ended before the folder with
  // its executable is removed.
  FakeAmiBrokerProcess broker(dir.path(), "Broker64.exe");
  EXPECT_TRUE(testing::wait_until([] {
    auto names = running_process_names();
    return names.ok() && any_name_matches(*names, {"broker64.exe"});
  }));
  EXPECT_TRUE(is_amibroker_running());
}

TEST(ProcessRunner, PassesArgumentsUnchangedAndCapturesOutputAndExitCode) {
  TempDir dir("run");
  StandIn program(dir.path() / "bin dir", "tool.exe");
  // One line ends in CRLF and one in LF, so a runner that translated line ends would fail the
  // comparison below.
  program.set_rules("@@ *\nexit 7\nout\nline one\r\nline two\n");
  // The empty argument must keep its place, and the shell characters must arrive unexpanded. No
  // argument may contain a line feed, because runs() splits the record at line feeds.
  const std::vector<std::string> args = {"with space", "quote\"inside", "", "$(echo no) `x` ;|&", "ünï"};

  auto run = run_process(program.path(), args);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 7);
  EXPECT_EQ(run->standard_output, "line one\r\nline two\n");
  const auto runs = program.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, args);
}

TEST(ProcessRunner, ReportsMissingProgramsAndSignals) {
  auto missing = run_process("/nonexistent/cscript.exe", {"x"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("/nonexistent/cscript.exe"), std::string::npos);

  // Only a full path is run: a bare name is not searched for on PATH.
  EXPECT_FALSE(run_process("sh", {"-c", "exit 0"}).ok());
}

TEST(ProcessRunner, ASignalLeavesNoExitCode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals: a process ended from outside still has an exit code";
#else
  // `$$` is the shell's own process id, so the shell kills itself. The run still counts as ok;
  // only the exit code is absent.
  auto killed = run_process("/bin/sh", {"-c", "kill -KILL $$"});
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_FALSE(killed->exit_code.has_value());
#endif
}

}  // namespace
}  // namespace tarvine
