#include "core/bridge/ole_script.h"

#include <windows.h>

#include <cwchar>

#include "core/platform/process_text_win32.h"

namespace tarvine {
namespace {

// The code page cscript.exe reads its script in: the system's ANSI code
// page. GetACP() will not do, since the feeder's manifest makes its own
// code page UTF-8. The registry value is what Windows takes at start-up
// (the "UTF-8 for worldwide language support" option sets it to 65001);
// the system locale's default is the fallback.
UINT system_ansi_code_page() {
  wchar_t text[16] = {};
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP",
                   RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS) {
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text, &end, 10);
    if (end != text && *end == L'\0' && value > 0 && value < 65536) return static_cast<UINT>(value);
  }
  DWORD value = 0;
  if (GetLocaleInfoEx(LOCALE_NAME_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&value), sizeof value / sizeof(wchar_t)) > 0 &&
      value != 0) {
    return static_cast<UINT>(value);
  }
  return 0;  // unknown: every character outside ASCII is spelt with ChrW
}

}  // namespace

AnsiEncoder script_host_encoder() {
  const UINT code_page = system_ansi_code_page();
  return [code_page](std::string_view utf8_char) -> std::optional<std::string> {
    if (code_page == CP_UTF8) return std::string(utf8_char);
    if (code_page == 0) return std::nullopt;
    const std::wstring wide = win32::to_wide(utf8_char);
    if (wide.empty()) return std::nullopt;
    // No best fit: "é" must not quietly become "e" in a path.
    char out[8];
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      out, sizeof out, nullptr, &lossy);
    if (n <= 0 || lossy) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(n));
  };
}

}  // namespace tarvine
