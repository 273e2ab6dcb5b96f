/*
 * On Windows the temporary file is written, flushed and closed, then moved over the target, with
 * short retries while another process is in the way. Each failure path reads the error code first,
 * then closes what is still open and deletes the temporary file. Only the final move touches the
 * target, so giving up at any point leaves it as it was.
 */
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/platform/atomic_file.h"

namespace tarvine {
namespace {

// About two seconds in all.
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplacePauseMs = 20;

// The system allocates the message buffer, so it must be released with LocalFree. The text is
// converted to UTF-8 and its trailing line break is trimmed so that the code can follow on the
// same line.
Error win_error(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    // The first call only measures; the second fills a string of exactly that size.
    const int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0,
                                        nullptr, nullptr);
    text.resize(static_cast<std::size_t>(len > 0 ? len : 0));
    if (len > 0) {
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), len, nullptr,
                          nullptr);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "Windows error";
  return fail(text + " (os error " + std::to_string(code) + ")");
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::random_device rd;
  const std::filesystem::path tmp =
      folder / (path.filename().wstring() + L".tmp-" + std::to_wstring(rd()) +
                std::to_wstring(rd()));
  HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win_error(GetLastError());
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // needs at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      // Saved before the cleanup calls, which may overwrite the thread's last error.
      const DWORD err = GetLastError();
      CloseHandle(file);
      DeleteFileW(tmp.c_str());
      return win_error(err);
    }
    done += written;
  }
  if (!FlushFileBuffers(file)) {
    const DWORD err = GetLastError();
    CloseHandle(file);
    DeleteFileW(tmp.c_str());
    return win_error(err);
  }
  // The handle was opened with no sharing, so the move below would fail while it is still open.
  CloseHandle(file);
  // Windows refuses the replace for a moment while another writer's replace of
  // the same file is under way or a reader has it open: try again briefly
  // before giving up.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ok_status();
    }
    const DWORD err = GetLastError();
    const bool transient = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
    // Attempts count from 0 to 100, which gives up to 101 moves with 100 pauses of 20 ms between
    // them. Other errors end the loop at once.
    if (!transient || attempt >= kReplaceAttempts) {
      DeleteFileW(tmp.c_str());
      return win_error(err);
    }
    Sleep(kReplacePauseMs);
  }
}

}  // namespace tarvine
