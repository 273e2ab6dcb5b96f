// Windows form: a named mutex in the user's logon session says whether a
// feeder runs. The first one keeps a message-only window of its own class on
// a thread of its own; a later one finds that window, lets its process take
// the foreground and posts it the request, which the first hands to
// `on_raise`. The window itself is raised by the GUI thread, so a window
// hidden to the tray comes back the way the tray's Show brings it.
#include "feeder/single_instance.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <future>
#include <system_error>
#include <thread>

namespace tarvine {

namespace {

// "Local\" is the user's own logon session.
constexpr wchar_t kMutexName[] = L"Local\\TarvineFeeder-SingleInstance";
constexpr wchar_t kListenerClass[] = L"TarvineFeederInstanceClass";
constexpr UINT kComeForward = WM_APP + 2;
// The first feeder's window appears moments after its mutex; a later feeder
// started in that moment looks again for this long.
constexpr ULONGLONG kFindWindowMs = 5000;
constexpr DWORD kFindPollMs = 20;

LRESULT CALLBACK listener_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kComeForward: {
      // Set right after creation; a request can only arrive through the
      // message loop, which starts after that.
      auto* on_raise =
          reinterpret_cast<const std::function<void()>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (on_raise && *on_raise) (*on_raise)();
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

class Listener final : public InstanceGuard {
 public:
  Listener(HANDLE mutex, std::function<void()> on_raise)
      : mutex_(mutex), on_raise_(std::move(on_raise)) {
    std::promise<HWND> ready;
    std::future<HWND> created = ready.get_future();
    try {
      // The promise lives with the thread, which may still be inside set_value
      // when this constructor has already moved on.
      thread_ = std::thread([this, ready = std::move(ready)]() mutable { serve(ready); });
    } catch (const std::system_error&) {
      return;  // no listener: the mutex still keeps a second feeder out
    }
    window_ = created.get();
  }

  ~Listener() override {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
    CloseHandle(mutex_);
  }

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  void serve(std::promise<HWND>& ready) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = listener_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kListenerClass;
    RegisterClassW(&window_class);  // registered by an earlier claim: fine
    HWND window = CreateWindowExW(0, kListenerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&on_raise_));
    ready.set_value(window);
    if (!window) return;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  HANDLE mutex_;
  std::function<void()> on_raise_;
  HWND window_ = nullptr;
  std::thread thread_;
};

void ask_first_to_come_forward() {
  const ULONGLONG until = GetTickCount64() + kFindWindowMs;
  for (;;) {
    if (HWND first = FindWindowExW(HWND_MESSAGE, nullptr, kListenerClass, nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(first, &process);
      // The user started this feeder to see one: the first may take the
      // foreground that Windows gave to this process.
      if (process != 0) AllowSetForegroundWindow(process);
      PostMessageW(first, kComeForward, 0, 0);
      return;
    }
    if (GetTickCount64() >= until) return;
    Sleep(kFindPollMs);
  }
}

}  // namespace

InstanceClaim claim_single_instance(const std::optional<std::filesystem::path>&,
                                    std::function<void()> on_raise) {
  InstanceClaim claim;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (!mutex) return claim;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    claim.another_running = true;
    ask_first_to_come_forward();
    return claim;
  }
  claim.guard = std::make_unique<Listener>(mutex, std::move(on_raise));
  return claim;
}

}  // namespace tarvine
