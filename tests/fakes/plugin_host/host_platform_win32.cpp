/*
 * Gives the plugin host its Windows services: library loading, a window that counts messages, the
 * installation entry in the registry, and file locations. The window lives on its own thread, and
 * the constructor waits on an event until that thread has stored the handle and has a message
 * queue. Posted messages then reach window_proc, which adds to file-level atomic counters that the
 * test's thread reads.
 */
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <thread>

#include "tests/fakes/plugin_host/host_platform.h"

namespace tarvine::fakes {

namespace {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvineFeeder";
// WM_USER is 1024, so this is 1024 + 13000 = 14024, the number the Linux hook tests for.
constexpr UINT kStreamingUpdate = WM_USER + 13000;

// window_proc has no MessageWindow to reach, so the counts sit at file level. They are not reset:
// a later window goes on from the earlier totals.
std::atomic<int> g_updates{0};
std::atomic<int> g_others{0};

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kStreamingUpdate) {
    (wparam == 0 && lparam == 0 ? g_updates : g_others).fetch_add(1);
    return 0;
  }
  // Messages below WM_USER come from the system, for example during window creation, and stay
  // uncounted.
  if (message >= WM_USER) g_others.fetch_add(1);
  return ::DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

// A message-only window on a thread of its own with its own message loop,
// as AmiBroker's main window receives posted messages.
struct MessageWindow::Impl {
  HWND window = nullptr;
  DWORD thread_id = 0;
  HANDLE ready = nullptr;
  std::thread pump;
};

MessageWindow::MessageWindow() : impl_(new Impl) {
  impl_->ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The window must be created on the thread that runs the loop, since Windows queues its messages
  // to the creating thread.
  impl_->pump = std::thread([impl = impl_] {
    WNDCLASSA cls{};
    cls.lpfnWndProc = &window_proc;
    cls.hInstance = ::GetModuleHandleA(nullptr);
    cls.lpszClassName = "TarvineHostWindow";
    ::RegisterClassA(&cls);
    impl->window = ::CreateWindowExA(0, cls.lpszClassName, "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     cls.hInstance, nullptr);
    impl->thread_id = ::GetCurrentThreadId();
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue exist
    ::SetEvent(impl->ready);
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
  });
  ::WaitForSingleObject(impl_->ready, INFINITE);
}

// WM_QUIT makes GetMessageA return 0, which ends the loop. The join must come before the event and
// impl_ are released, because the thread uses both.
MessageWindow::~MessageWindow() {
  ::PostThreadMessageA(impl_->thread_id, WM_QUIT, 0, 0);
  impl_->pump.join();
  ::CloseHandle(impl_->ready);
  delete impl_;
}

void* MessageWindow::handle() const { return impl_->window; }
int MessageWindow::updates() const { return g_updates.load(); }
int MessageWindow::others() const { return g_others.load(); }

bool PluginLibrary::load(const std::string& path) {
  handle_ = ::LoadLibraryA(path.c_str());
  return handle_ != nullptr;
}

void* PluginLibrary::symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void PluginLibrary::unload() {
  if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

std::string own_executable_path() {
  char path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

bool register_install_dir(const std::string& dir) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The size of a REG_SZ value includes the terminating null: a four-character path is stored as 5
  // bytes.
  const LONG rc = ::RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                                   static_cast<DWORD>(dir.size() + 1));
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool unregister_install_dir() {
  const LONG rc = ::RegDeleteKeyA(HKEY_CURRENT_USER, kUninstallKey);
  // A key that is already gone counts as success, so clean-up can be repeated.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::string local_app_data() {
  char folder[MAX_PATH] = {};
  if (::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
  return folder;
}

std::string feeder_file_name() { return "TarvineFeeder.exe"; }

bool plant_feeder_copy(const std::string& dir) {
  ::CreateDirectoryA(dir.c_str(), nullptr);
  const std::string target = dir + "\\" + feeder_file_name();
  // FALSE lets the copy replace an existing file.
  return ::CopyFileA(own_executable_path().c_str(), target.c_str(), FALSE) != 0;
}

void sleep_ms(int ms) { ::Sleep(static_cast<DWORD>(ms)); }

}  // namespace tarvine::fakes
