#pragma once
// Whether a Windows test program runs under Wine, for the few tests that hit
// a system facility Wine lacks (they skip and say so).

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvine::fakes {

inline bool running_under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace tarvine::fakes
