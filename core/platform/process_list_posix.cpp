/*
 * Points the shared /proc reader at the system's real process folder.
 */
#include "core/platform/process_list.h"

namespace tarvine {

Result<std::vector<std::string>> running_process_names() {
  return process_names_from_proc("/proc");
}

}  // namespace tarvine
