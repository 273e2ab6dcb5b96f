#include "core/platform/process_runner.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>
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

using Clock = std::chrono::steady_clock;

// Milliseconds left for a wait: INFINITE without a deadline.
DWORD wait_time(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// Reads the pipe to its end on a thread of its own, which owns the pipe, so
// a wait for the process can be bounded while the output is read. When
// something the program started keeps the pipe open past the time limit, the
// thread is left to finish on its own.
std::future<std::string> read_to_end(Handle pipe) {
  std::promise<std::string> done;
  auto output = done.get_future();
  std::thread([pipe = std::move(pipe), done = std::move(done)]() mutable {
    std::string text;
    try {
      char buffer[8192];
      DWORD got = 0;
      while (ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    } catch (...) {
      // Out of memory: what was read so far is all there is.
    }
    done.set_value(std::move(text));
  }).detach();
  return output;
}

Result<ProcessOutput> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          std::optional<std::chrono::milliseconds> time_limit) {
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
  const std::optional<Clock::time_point> deadline =
      time_limit ? std::optional(Clock::now() + *time_limit) : std::nullopt;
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

  std::future<std::string> output;
  try {
    output = read_to_end(std::move(read_end));
  } catch (const std::exception&) {
    // No thread for the reader: the program runs on, unread; end it.
    TerminateProcess(process.get(), ERROR_NOT_ENOUGH_MEMORY);
    return fail("cannot run " + program_text + ": no thread to read its output");
  }

  ProcessOutput result;
  if (WaitForSingleObject(process.get(), wait_time(deadline)) == WAIT_TIMEOUT) {
    TerminateProcess(process.get(), ERROR_TIMEOUT);
    WaitForSingleObject(process.get(), INFINITE);
    result.timed_out = true;
  }
  // A program that has ended closes its end of the pipe; only something it
  // started could hold it open. That is waited for up to the deadline (at
  // least a moment, so output written just before the end is not lost).
  if (!deadline || output.wait_until(std::max(*deadline, Clock::now() + std::chrono::seconds(2))) ==
                       std::future_status::ready) {
    result.standard_output = output.get();
  }
  DWORD code = 0;
  if (!result.timed_out && GetExitCodeProcess(process.get(), &code)) result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace

Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments) {
  return run(program, arguments, std::nullopt);
}

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds time_limit) {
  return run(program, arguments, time_limit);
}

}  // namespace tarvine
