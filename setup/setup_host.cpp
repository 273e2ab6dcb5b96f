/*
 * Fills a SetupHost from the real computer, with folders, program path, AmiBroker detection, sleep
 * and a monotonic clock, so the install and uninstall steps take these from one value.
 */
#include "setup/setup_host.h"

#include <thread>

#include "core/platform/process_folders.h"
#include "setup/detached_start.h"

namespace tarvine {

SetupHost system_setup_host() {
  SetupHost host;
  host.system_folder = windows_system_folder();
  host.folders = system_known_folders();
  host.program_path = own_program_path();
  host.amibroker = default_amibroker_host();
  host.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  host.now = [] { return std::chrono::steady_clock::now(); };
  return host;
}

}  // namespace tarvine
