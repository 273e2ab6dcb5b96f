/*
 * Asks Windows for the full paths of the running program and the system folder, treating a cut-off
 * path as no answer.
 */
#include "core/platform/process_folders.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace tarvine {

std::optional<std::filesystem::path> program_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A cut-off path returns the full buffer size, so only a smaller count proves that it fitted.
    // The buffer doubles from 260 to 520, 1040 and so on, and the loop gives up once a size of
    // 32768 or more was not enough.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  const std::filesystem::path exe(buffer);
  if (!exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::filesystem::path> windows_system_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace tarvine
