/*
 * Starts a program through CreateProcessW without waiting for it, and finds the running program's
 * own path. The command line is built as UTF-8 and widened just before the call.
 */
#include "setup/detached_start.h"

#include <windows.h>

#include "core/platform/process_runner.h"
#include "core/platform/process_text_win32.h"

namespace tarvine {

Status start_detached(const DetachedStart& start) {
  const std::wstring program = start.program.wstring();
  const std::string program_text = win32::from_wide(program);
  std::string line;
  if (start.verbatim_arguments) {
    // The program path is quoted even here, as it may contain blanks; the arguments "/C" and "del
    // x" follow as /C del x.
    line = "\"" + program_text + "\"";
    for (const auto& a : start.arguments) line += " " + a;
  } else {
    line = windows_command_line(program_text, start.arguments);
  }
  // CreateProcessW may write into the command line, so it needs a modifiable buffer of its own.
  std::wstring command_line = win32::to_wide(line);
  std::wstring folder;
  if (start.working_folder) folder = start.working_folder->wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      start.no_window ? CREATE_NO_WINDOW : 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    return fail("cannot start " + program_text + ": " + win32::error_text(GetLastError()));
  }
  // Closing these handles does not end the program; keeping them would leak two handles for each
  // start.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

std::optional<std::filesystem::path> own_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A result equal to the buffer size means the path was cut off, so only a smaller one is
    // complete.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // Doubling from 260 reaches 33280, which exceeds the longest path Windows allows, so a further
    // try would gain nothing.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tarvine
