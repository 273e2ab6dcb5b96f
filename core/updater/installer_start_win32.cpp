/*
 * Starts a program on Windows either as a plain child or through the shell's elevation prompt,
 * without waiting for it in either case. The plain start reports a Status with the system's error
 * text, while the elevated one passes the shell's number on for the caller to judge.
 */
#include "core/updater/installer_start.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include "core/platform/process_runner.h"
#include "core/platform/process_text_win32.h"

namespace tarvine {

namespace {

class Win32InstallerStarter final : public InstallerStarter {
 public:
  Status start_child(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) override {
    const std::wstring application = program.wstring();
    // Not const, because CreateProcessW may write into this buffer. The program's path comes
    // first, as the child expects, while application names the file to run.
    std::wstring command_line =
        win32::to_wide(windows_command_line(win32::from_wide(application), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // FALSE keeps the feeder's inheritable handles out of the child.
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
      return fail(win32::error_text(GetLastError()));
    }
    // The feeder does not wait for the setup program.
    CloseHandle(info.hThread);
    // Closing the handles does not end the child.
    CloseHandle(info.hProcess);
    return ok_status();
  }

  std::intptr_t start_elevated(const std::filesystem::path& program,
                               const std::string& parameters) override {
    const std::wstring file = program.wstring();
    const std::wstring params = win32::to_wide(parameters);
    // The returned HINSTANCE is no real handle, just a number in pointer form.
    HINSTANCE result =
        ShellExecuteW(nullptr, L"runas", file.c_str(), params.c_str(), nullptr, SW_HIDE);
    return reinterpret_cast<std::intptr_t>(result);
  }
};

}  // namespace

std::unique_ptr<InstallerStarter> make_system_installer_starter() {
  return std::make_unique<Win32InstallerStarter>();
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

Status mark_runnable(const std::filesystem::path&) { return ok_status(); }

}  // namespace tarvine
