// The Windows platform layer checked on Windows (or Wine): argument quoting
// through CreateProcessW, output and exit codes, the process list, the
// system and program folders, and a real reg.exe query. Prints one
// line per failed check and exits 1 when any failed.
//
//   win32_platform_check.exe          run the checks
//   win32_platform_check.exe echo ... print each argument on a line, exit 5

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bridge/amibroker_registry.h"
#include "core/platform/process_folders.h"
#include "core/platform/process_list.h"
#include "core/platform/process_runner.h"
#include "core/platform/process_text_win32.h"

namespace {

// Counted by check() and turned into the exit code at the end of main.
int failures = 0;

// Records a failure and goes on, so one run reports every failed check it reaches.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

// Reads the wide command line because the narrow argv of main is converted to the ANSI code page
// and can lose characters.
std::vector<std::string> wide_args() {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(tarvine::win32::from_wide(argv[i]));
  // CommandLineToArgvW returns one block for the array and its strings, so a single call frees it,
  // and only after the strings were copied.
  LocalFree(argv);
  return out;
}

}  // namespace

int main() {
  using namespace tarvine;
  const auto args = wide_args();
  // The checks below start this same program with `echo`. This branch must return before them, or
  // each child would start another child.
  if (args.size() >= 2 && args[1] == "echo") {
    for (std::size_t i = 2; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
    return 5;
  }

  const auto own_folder = program_folder();
  check(own_folder.has_value() && std::filesystem::is_directory(*own_folder), "program_folder");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path exe(self);
  // Testing `own_folder` first avoids reading an empty optional; a failed lookup then counts as
  // two failures.
  check(own_folder && *own_folder == exe.parent_path(), "program_folder is the exe's folder");

  // The last name is split into two literals because a hex escape takes every hex digit after it,
  // and `d` and `e` would be read as part of `\xB6`. `%PATH%` and `&` would change if a command
  // shell handled the line.
  const std::vector<std::string> tricky = {
      "plain", "with space", "", "quote\"inside", R"(trailing\)", R"(C:\Program Files\)",
      R"(a\\"b)", "\xC3\xBCnic\xC3\xB6" "de", "%PATH%", "a & b | c > d"};
  std::vector<std::string> echo_args = {"echo"};
  echo_args.insert(echo_args.end(), tricky.begin(), tricky.end());
  auto echoed = run_process(exe, echo_args);
  check(echoed.ok(), "run_process starts itself");
  if (echoed.ok()) {
    // 5 is what the echo branch returns, so this also shows that the child took that branch.
    check(echoed->exit_code == 5, "exit code 5");
    std::string expected;
    for (const auto& t : tricky) expected += t + "\r\n";
    // printf in text mode writes CRLF.
    check(echoed->standard_output == expected, "arguments arrive unchanged: got [" + echoed->standard_output + "]");
  }
  check(!run_process(exe.parent_path() / "missing.exe", {}).ok(), "a missing program fails to start");

  auto names = running_process_names();
  check(names.ok(), "process list");
  if (names.ok()) {
    // Uses the current file name, so the check holds even when the program was renamed.
    check(any_name_matches(*names, {exe.filename().string()}), "own process listed");
  }

  const auto system = windows_system_folder();
  check(system.has_value() && std::filesystem::exists(*system / "reg.exe"), "system folder holds reg.exe");

  // The query runs the reg.exe of the folder found above, so it is left out when that lookup
  // failed.
  if (system) {
    AmiBrokerHost host;
    host.system_folder = *system;
    const auto value = reg_query_value(host, R"(HKLM\Software\Microsoft\Windows NT\CurrentVersion)",
                                       std::string("SystemRoot"));
    check(value.has_value() && !value->empty(), "reg.exe query of SystemRoot");
    check(!reg_query_value(host, R"(HKLM\Software\TarvineNoSuchKey)", std::nullopt).has_value(),
          "a missing key gives none");
  }

  // With no failures the format is `OK` and has no placeholder; printf ignores the surplus
  // argument.
  std::printf(failures == 0 ? "OK\n" : "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
