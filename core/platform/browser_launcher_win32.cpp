#include "core/platform/browser_launcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace tarvine {

bool is_web_address(const std::string& url) {
  auto lower_prefix = [&](const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
      if (i >= url.size()) return false;
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return lower_prefix("http://") || lower_prefix("https://");
}

Status open_in_default_browser(const std::string& url) {
  if (!is_web_address(url)) return fail("only http and https addresses can be opened");
  const int wide_len =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()),
                          nullptr, 0);
  if (wide_len <= 0) return fail("the address is not valid UTF-8");
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()),
                      wide.data(), wide_len);
  // The address is the file argument of the "open" verb: no cmd.exe, no quoting.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code <= 32) return fail("ShellExecuteW failed (code " + std::to_string(code) + ")");
  return ok_status();
}

}  // namespace tarvine
