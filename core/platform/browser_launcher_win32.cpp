#include "core/platform/browser_launcher.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "core/base/text.h"

namespace tarvine {

bool is_web_address(const std::string& url) {
  return starts_with_ascii_ci(url, "http://") || starts_with_ascii_ci(url, "https://");
}

Status open_in_default_browser(const std::string& url) {
  if (!is_web_address(url)) return fail("only http and https addresses can be opened");
  const int wide_len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(),
                                           static_cast<int>(url.size()), nullptr, 0);
  if (wide_len <= 0) return fail("the address is not valid UTF-8");
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()),
                      wide.data(), wide_len);
  // ShellExecuteW may hand the address to shell extensions, which need COM on
  // this thread (a pool thread, not the window's).
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The address is the file argument of the "open" verb: no cmd.exe, no quoting.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code <= 32) return fail("ShellExecuteW failed (code " + std::to_string(code) + ")");
  return ok_status();
}

}  // namespace tarvine
