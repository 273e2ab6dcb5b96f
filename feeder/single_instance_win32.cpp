// Windows form: a named mutex in the user's session; a later feeder finds the
// first one's window by its title and brings it to the front.
#include "feeder/single_instance.h"

#include <windows.h>

#include <string>

namespace tarvine {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

class MutexGuard final : public InstanceGuard {
 public:
  explicit MutexGuard(HANDLE mutex) : mutex_(mutex) {}
  ~MutexGuard() override { CloseHandle(mutex_); }

 private:
  HANDLE mutex_;
};

}  // namespace

InstanceClaim claim_single_instance(const std::optional<std::filesystem::path>&,
                                    const std::string& window_title, std::function<void()>) {
  InstanceClaim claim;
  // "Local\" is the user's own logon session.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\TarvineFeeder-SingleInstance");
  if (!mutex) return claim;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    claim.another_running = true;
    const std::wstring title = widen(window_title);
    if (HWND window = FindWindowW(nullptr, title.c_str())) {
      ShowWindow(window, SW_RESTORE);
      SetForegroundWindow(window);
    }
    return claim;
  }
  claim.guard = std::make_unique<MutexGuard>(mutex);
  return claim;
}

}  // namespace tarvine
