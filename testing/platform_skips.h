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
// The test plants a FIFO or a symbolic link to /dev/zero where a file is
// read (testing/hostile_files.h): Windows has neither in its file system.
#define SV_SKIP_WITHOUT_FIFOS() \
  GTEST_SKIP() << "plants a FIFO or a link to /dev/zero, which Windows has not"
// The test reads the POSIX permission bits of a file it had written; Windows
// keeps access in the file's security descriptor instead.
#define SV_SKIP_WITHOUT_POSIX_MODES() \
  GTEST_SKIP() << "checks POSIX permission bits, which Windows files have not"
// The test bounds its death-test child's address space with setrlimit
// (RLIMIT_AS) and reads its size from /proc; Windows has neither.
#define SV_SKIP_WITHOUT_SETRLIMIT() \
  GTEST_SKIP() << "limits the address space with setrlimit, which Windows has not"
// The test forks a copy of itself and kills it with a signal in the middle
// of its work; Windows cannot fork.
#define SV_SKIP_WITHOUT_FORK() \
  GTEST_SKIP() << "forks a child and kills it with a signal, which Windows cannot"
// The test watches which files are opened with inotify, which is Linux's.
#define SV_SKIP_WITHOUT_INOTIFY() \
  GTEST_SKIP() << "watches the files that are opened with inotify, which is Linux's"
// The test sets TZ to a time zone with the rules of its daylight saving time
// (an Olson name or a POSIX rule with dates); the Windows C runtime reads
// only a zone's offsets from TZ and takes the United States' dates.
#define SV_SKIP_WITHOUT_TZ_RULES()                                                           \
  GTEST_SKIP() << "sets TZ to a zone with its own daylight saving dates, which the Windows " \
                  "C runtime does not read"
// The test follows what a shell script's background process does with its
// POSIX process group and session (setsid) and looks for it in /proc;
// Windows ends a child with what it started through the child's job, which
// the *_win_test.cpp files test.
#define SV_SKIP_WITHOUT_PROCESS_GROUPS() \
  GTEST_SKIP() << "follows POSIX process groups and sessions, which Windows has not"
#else
#define SV_SKIP_WITHOUT_SYMLINKS() static_cast<void>(0)
#define SV_SKIP_WITHOUT_FIFOS() static_cast<void>(0)
#define SV_SKIP_WITHOUT_POSIX_MODES() static_cast<void>(0)
#define SV_SKIP_WITHOUT_SETRLIMIT() static_cast<void>(0)
#define SV_SKIP_WITHOUT_FORK() static_cast<void>(0)
#define SV_SKIP_WITHOUT_INOTIFY() static_cast<void>(0)
#define SV_SKIP_WITHOUT_TZ_RULES() static_cast<void>(0)
#define SV_SKIP_WITHOUT_PROCESS_GROUPS() static_cast<void>(0)
#define SV_SKIP_WITHOUT_LINUX_TOOL(tool) static_cast<void>(0)
#define SV_SKIP_WITHOUT_XDG_FOLDERS() static_cast<void>(0)
#define SV_SKIP_WITH_NATIVE_TASK_DIALOG() static_cast<void>(0)
#define SV_SKIP_UNDER_WINE(reason) static_cast<void>(0)
#endif
