#include "core/platform/process_runner.h"

#include <windows.h>

#include <memory>
#include <type_traits>

#include "core/platform/process_text_win32.h"

namespace tarvine {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    HeapFree(GetProcessHeap(), 0, list);
  }
};
using AttributeList = std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

Error start_failure(const std::string& program, DWORD code) {
  return fail("cannot start " + program + ": " + win32::error_text(code));
}

}  // namespace

Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments) {
  const std::wstring program_w = program.wstring();
  const std::string program_text = win32::from_wide(program_w);

  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &inherit, 0)) return start_failure(program_text, GetLastError());
  Handle read_end(read_raw);
  Handle write_end(write_raw);
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
  Handle null_err(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
  if (null_in.get() == INVALID_HANDLE_VALUE || null_err.get() == INVALID_HANDLE_VALUE) {
    return start_failure(program_text, GetLastError());
  }

  // Only these three handles go to the child, so a process started at the
  // same time on another thread cannot keep our pipe open.
  HANDLE inherited[3] = {null_in.get(), write_end.get(), null_err.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  AttributeList attributes(
      static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, list_size)));
  if (!attributes || !InitializeProcThreadAttributeList(attributes.get(), 1, 0, &list_size)) {
    return start_failure(program_text, GetLastError());
  }
  if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return start_failure(program_text, GetLastError());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = null_err.get();
  startup.lpAttributeList = attributes.get();

  std::wstring command_line = win32::to_wide(windows_command_line(program_text, arguments));
  PROCESS_INFORMATION info{};
  // The program is named by its full path, so the search path is never used.
  if (!CreateProcessW(program_w.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &info)) {
    return start_failure(program_text, GetLastError());
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  write_end.reset();
  null_in.reset();
  null_err.reset();

  ProcessOutput result;
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.standard_output.append(buffer, got);
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code)) result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace tarvine
