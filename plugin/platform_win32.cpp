// Windows: PostMessageA to AmiBroker's window; the feeder from the folder the
// setup program registered; a listener thread that pins the DLL.

#include <windows.h>
#include <shlobj.h>

#include <new>
#include <string>

#include "plugin/platform.h"
#include "plugin/plugin_texts.h"

namespace tarvine::plugin {
namespace {

constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvineFeeder";
constexpr const wchar_t* kFallbackInstallDir = L"C:\\TarvineFeeder";

std::wstring trim(std::wstring s) {
  const auto first = s.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  const auto last = s.find_last_not_of(L" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Drive-rooted ("C:\...") or UNC ("\\server\share"); anything relative would
// be resolved against the host's working folder.
bool is_absolute(const std::wstring& path) {
  if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
    return true;
  }
  return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.';
}

// The uninstall entry's InstallLocation; none when there is no entry.
std::wstring registered_install_dir() {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation", RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS) {
    return {};
  }
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return trim(std::move(value));
}

// The setup program's default: <LocalAppData>\Programs\TarvineFeeder.
std::wstring default_install_dir() {
  wchar_t folder[MAX_PATH] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK ||
      folder[0] == L'\0') {
    return kFallbackInstallDir;
  }
  return std::wstring(folder) + L"\\Programs\\TarvineFeeder";
}

struct ThreadStart {
  void (*entry)(void*);
  void* arg;
  HMODULE module;
};

DWORD WINAPI thread_main(LPVOID raw) {
  const ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  start.entry(start.arg);
  // Drops the thread's reference and ends the thread without returning into
  // code that the unload may already have unmapped.
  ::FreeLibraryAndExitThread(start.module, 0);
  return 0;
}

}  // namespace

std::uint16_t feeder_port() { return kFeederPort; }

void post_streaming_update(void* window) {
  (void)::PostMessageA(static_cast<HWND>(window), kStreamingUpdateMessage, 0, 0);
}

void start_feeder() {
  std::wstring dir = registered_install_dir();
  if (dir.empty()) dir = default_install_dir();
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  if (!is_absolute(dir)) return;
  const std::wstring program = dir + L"\\TarvineFeeder.exe";
  const DWORD attributes = ::GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;

  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                       &startup, &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
}

bool start_detached_thread(void (*entry)(void*), void* arg) {
  HMODULE module = nullptr;
  // A reference of the thread's own: AmiBroker's FreeLibrary after Release
  // cannot unmap the code the listener is still running.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&start_detached_thread), &module)) {
    return false;
  }
  auto* start = new (std::nothrow) ThreadStart{entry, arg, module};
  if (start == nullptr) {
    ::FreeLibrary(module);
    return false;
  }
  HANDLE thread = ::CreateThread(nullptr, 0, &thread_main, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    ::FreeLibrary(module);
    return false;
  }
  ::CloseHandle(thread);
  return true;
}

}  // namespace tarvine::plugin
