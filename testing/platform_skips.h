#pragma once

// Tests that the Windows build runs without what they need: call the macro
// first in the test's body, and it is skipped there with the reason.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

namespace sv::testing {
// Whether the program runs under Wine, whose ntdll answers for wine_get_version.
inline bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace sv::testing
#endif

#ifdef _WIN32
// libstdc++ cannot create symbolic links on Windows (and an ordinary Windows
// user may not either).
#define SV_SKIP_WITHOUT_SYMLINKS() \
  GTEST_SKIP() << "plants symbolic links, which libstdc++ cannot create on Windows"
// The test checks the code against a tool of the Linux machine (python3,
// b3sum), which a Windows program under Wine cannot start.
#define SV_SKIP_WITHOUT_LINUX_TOOL(tool) \
  GTEST_SKIP() << "checks against " tool " of the Linux machine, which Windows cannot start"
// The test moves the user's documents and downloads through HOME and
// XDG_CONFIG_HOME; Windows takes them from its known folders instead.
#define SV_SKIP_WITHOUT_XDG_FOLDERS()                                                         \
  GTEST_SKIP() << "moves the user's folders through HOME and XDG_CONFIG_HOME, which Windows " \
                  "ignores"
// The test drives the QMessageBox form of a task dialog; a Windows build shows
// the native task dialog, whose test lives in os/win.
#define SV_SKIP_WITH_NATIVE_TASK_DIALOG() \
  GTEST_SKIP() << "drives the QMessageBox form; Windows shows the native task dialog"
// What Wine does otherwise than Windows: skipped under Wine alone, with what
// it does.
#define SV_SKIP_UNDER_WINE(reason)                                    \
  do {                                                                \
    if (::sv::testing::under_wine()) GTEST_SKIP() << "Wine: " reason; \
  } while (0)
#else
#define SV_SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#define SV_SKIP_WITHOUT_LINUX_TOOL(tool) static_cast<void>(0)
#define SV_SKIP_WITHOUT_XDG_FOLDERS() static_cast<void>(0)
#define SV_SKIP_WITH_NATIVE_TASK_DIALOG() static_cast<void>(0)
#define SV_SKIP_UNDER_WINE(reason) static_cast<void>(0)
#endif
