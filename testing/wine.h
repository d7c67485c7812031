#pragma once

// Test support on Windows: whether the program runs under Wine, for the
// cases that skip what Wine does not do as Windows does.

#include <windows.h>

namespace sv::testing {

// Whether ntdll exports wine_get_version.
[[nodiscard]] inline bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace sv::testing
