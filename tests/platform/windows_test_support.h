#pragma once
// Windows-only test helpers: whether the program runs under Wine (whose
// DPAPI is weaker than Windows' own), and a private copy of the user's
// shell-folder settings so that the known folders can name any folder (a
// profile with non-ASCII letters) without changing the real user's settings.

#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <random>
#include <string>

namespace tarvine::test {

inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// While it lives, this process sees a fresh HKEY_CURRENT_USER that holds
// only the shell folders set through point(); the shell reads the known
// folders from there. Other processes keep the user's own settings, and a
// test that dies leaves them untouched.
class UserShellFolders {
 public:
  UserShellFolders() {
    std::random_device random;
    name_ = L"Software\\TarvineTests\\ShellFolders-" + std::to_wstring(random()) +
            std::to_wstring(random());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &root_, nullptr) != ERROR_SUCCESS) {
      root_ = nullptr;
      return;
    }
    overridden_ = RegOverridePredefKey(HKEY_CURRENT_USER, root_) == ERROR_SUCCESS;
  }
  UserShellFolders(const UserShellFolders&) = delete;
  UserShellFolders& operator=(const UserShellFolders&) = delete;
  ~UserShellFolders() {
    if (overridden_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (root_ != nullptr) RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }

  bool ok() const { return overridden_; }

  // `value_name` as Windows names it: "AppData", "Local AppData", "Desktop".
  bool point(const wchar_t* value_name, const std::filesystem::path& folder) const {
    const std::wstring text = folder.wstring();
    return RegSetKeyValueW(root_,
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                           value_name, REG_EXPAND_SZ, text.c_str(),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

 private:
  std::wstring name_;
  HKEY root_ = nullptr;
  bool overridden_ = false;
};

}  // namespace tarvine::test

#endif
