// TarvineFeeder-Setup: installs or uninstalls, silently or from its window.
#include <cstdlib>
#include <optional>

#include "setup/setup_main.h"
#include "setup/setup_window.h"

int main(int argc, char** argv) {
  using namespace tarvine;
  const SetupCommandLine args(argv, argv + argc);
  // This build reads its payload from a folder; beside the program by default.
  std::optional<std::filesystem::path> payload;
  if (auto folder = find_option_value(args, "--payload-dir")) payload = std::filesystem::path(*folder);
  const SetupHost host = system_setup_host(payload);
  std::optional<std::filesystem::path> screenshot;
  if (const char* file = std::getenv("TARVINE_SCREENSHOT"); file && *file) screenshot = std::filesystem::path(file);
  return setup_main(args, host, [&](bool uninstall_mode) { return run_setup_window(uninstall_mode, host, screenshot); });
}
