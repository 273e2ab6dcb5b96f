/*
 * Converts strings between UTF-8 and UTF-16 and turns Windows error codes into readable UTF-8
 * text. Both converters call the system twice, first to learn the length and then to fill a string
 * of that size; if the length query fails, they return an empty string. error_text sends the
 * system's wide message through from_wide.
 */
#pragma once
// UTF-8 <-> UTF-16 for the Windows implementations of the platform layer.
// Invalid sequences become U+FFFD in both directions.

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>

namespace tarvine::win32 {

inline std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  }
  return out;
}

inline std::string from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

// The system's text for a Windows error code, without the trailing newline.
inline std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through this argument, hence the cast; the buffer has to be released with LocalFree.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? from_wide(std::wstring_view(buffer, n)) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // A code the system has no message for still gives text: 99999 would become "error 99999".
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace tarvine::win32

#endif
