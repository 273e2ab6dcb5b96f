// TarvineFeeder-Setup: installs or uninstalls, silently or from its window.
#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "core/platform/process_text_win32.h"
#endif

#include "setup/setup_main.h"
#include "setup/setup_window.h"

namespace {

// The arguments as UTF-8 texts (Windows hands them over as UTF-16).
tarvine::SetupCommandLine command_line(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  tarvine::SetupCommandLine args;
  // CommandLineToArgvW sets this only when it succeeds; on failure it returns null and the
  // argument list stays empty, without even the program name.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    for (int i = 0; i < count; ++i) args.push_back(tarvine::win32::from_wide(wide[i]));
    // The array and its strings are one allocation, so this single call releases them all, after
    // each string has been converted.
    LocalFree(wide);
  }
  return args;
#else
  return tarvine::SetupCommandLine(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvine;
  const SetupCommandLine args = command_line(argc, argv);
  const SetupHost host = system_setup_host();
  std::optional<std::filesystem::path> screenshot;
  // A variable that is set but empty counts as unset, so no screenshot path is passed on.
  if (const char* file = std::getenv("TARVINE_SCREENSHOT"); file && *file) screenshot = std::filesystem::path(file);
  return setup_main(args, host, [&](bool uninstall_mode) { return run_setup_window(uninstall_mode, host, screenshot); });
}
