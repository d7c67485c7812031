#pragma once

// Tests that the Windows build runs without what they need: call the macro
// first in the test's body, and it is skipped there with the reason.

#include <gtest/gtest.h>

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
#else
#define SV_SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#define SV_SKIP_WITHOUT_LINUX_TOOL(tool) static_cast<void>(0)
#define SV_SKIP_WITHOUT_XDG_FOLDERS() static_cast<void>(0)
#endif
