// The crash record of a Windows process names the thread the crash happened
// on, for a std::thread and for a bare Win32 thread, by an escaped exception
// and by a native fault.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/health/crash_log.h"
#include "core/fs/path_text.h"
#include "core/fs/win32.h"
#include "core/process/command_line.h"
#include "core/text/wide.h"
#include "testing/temp_dir.h"

namespace sv::app::health {
namespace {

// Runs the probe to its end over `data_dir`; false when it did not start or
// end.
bool run_probe(const std::filesystem::path& data_dir, const char* thread, const char* crash) {
  wchar_t own[MAX_PATH];
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  const auto probe = std::filesystem::path(own).parent_path() / L"crash_thread_probe.exe";
  std::wstring line = core::text::to_wide(core::process::windows_command_line(
      core::fs::path_utf8(probe), {core::fs::path_utf8(data_dir), thread, crash}));
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
    return false;
  }
  const core::fs::UniqueHandle process(info.hProcess);
  const core::fs::UniqueHandle main_thread(info.hThread);
  return ::WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0;
}

TEST(CrashHandlersWin, TheRecordNamesTheThreadOfTheCrash) {
  struct Case {
    const char* thread;
    const char* crash;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"std", "panic", "probe-std", "probe crash"},
      {"win32", "panic", "probe-win32", "probe crash"},
      {"std", "native", "probe-std", "native exception 0xc0000005"},
      {"win32", "native", "probe-win32", "native exception 0xc0000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thread) + " " + c.crash);
    const sv::testing::TempDir data;
    ASSERT_TRUE(run_probe(data.path(), c.thread, c.crash));
    const CrashLog log = crash_log_read(data.path() / "state" / "last-crash.json");
    ASSERT_EQ(log.crashes.size(), 1u);
    EXPECT_EQ(log.crashes[0].thread, c.name);
    EXPECT_EQ(log.crashes[0].message, c.message);
    EXPECT_EQ(log.crashes[0].phase, "idle");
  }
}

}  // namespace
}  // namespace sv::app::health
