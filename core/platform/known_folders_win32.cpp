/*
 * Asks the shell for three of the folders and the system for the temporary one. Each lookup stands
 * alone: one that fails leaves its own field empty and the others are still filled in.
 */
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "core/platform/known_folders.h"

namespace tarvine {
namespace {

std::optional<std::filesystem::path> shell_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && raw != nullptr && raw[0] != L'\0') result = std::filesystem::path(raw);
  CoTaskMemFree(raw);  // also required when the call fails
  return result;
}

std::optional<std::filesystem::path> temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  // On success the count leaves out the terminator; when the buffer is too small it is the size
  // needed, so a larger value means nothing usable was written.
  if (n == 0 || n > MAX_PATH + 1) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace

KnownFolders system_known_folders() {
  KnownFolders f;
  f.roaming_app_data = shell_folder(FOLDERID_RoamingAppData);
  f.local_app_data = shell_folder(FOLDERID_LocalAppData);
  f.desktop = shell_folder(FOLDERID_Desktop);
  f.temp = temp_folder();
  return f;
}

}  // namespace tarvine
