/*
 * Takes one snapshot of the system's processes and walks it, adding one name per entry, so
 * processes that start later are not seen.
 */
#include "core/platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include "core/platform/process_text_win32.h"

namespace tarvine {

Result<std::vector<std::string>> running_process_names() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return fail("cannot read the process list: " + win32::error_text(GetLastError()));
  }
  std::vector<std::string> names;
  PROCESSENTRY32W entry{};
  // Must be set before the first call, because Process32FirstW fails without the structure's size.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    names.push_back(win32::from_wide(entry.szExeFile));
  }
  CloseHandle(snapshot);
  return names;
}

}  // namespace tarvine
