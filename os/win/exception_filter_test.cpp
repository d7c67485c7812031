/*
 * Lets a separate probe program die of a native exception, since that would otherwise end the test
 * run itself. What remains of it is judged: the exit code and the report its handler wrote.
 * run_probe collects both in a Crash, and the test compares them with the code each case expects.
 */
#include "os/win/exception_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/fs/path_text.h"
#include "core/fs/win32.h"
#include "core/process/command_line.h"
#include "os/win/testing/support.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

using core::fs::UniqueHandle;

struct Crash {
  DWORD exit_code = 0;
  std::string report;
};

// Runs the probe to its end and answers its exit status and report.
Crash run_probe(const char* kind) {
  testing::TempFolder folder;
  const auto report = folder.path() / "report.txt";
  wchar_t own[MAX_PATH];
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  const auto probe = std::filesystem::path(own).parent_path() / L"exception_filter_probe.exe";
  // A writable string, because CreateProcessW may change the command line in place.
  std::wstring line = to_wide(core::process::windows_command_line(
      core::fs::path_utf8(probe), {core::fs::path_utf8(report), kind}));
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION info{};
  testing::require(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                    nullptr, nullptr, &startup, &info),
                   "the probe did not start");
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  testing::require(::WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0,
                   "the probe did not end");
  Crash crash;
  ::GetExitCodeProcess(process.get(), &crash.exit_code);
  // Without a report file the text stays empty, and the test then fails at its prefix check.
  if (std::filesystem::exists(report)) crash.report = testing::read_binary_file(report);
  return crash;
}

TEST(ExceptionFilterTest, HandlerHearsTheExceptionAndTheSystemEndsTheProcess) {
  struct Case {
    const char* kind;
    DWORD code;
  };
  for (const Case& c : {Case{"raise", 0xE0515601}, Case{"access", EXCEPTION_ACCESS_VIOLATION}}) {
    SCOPED_TRACE(c.kind);
    const Crash crash = run_probe(c.kind);
    // Exit 3 would mean the second installation replaced the first.
    EXPECT_EQ(crash.exit_code, c.code);
    char code_text[16];
    std::snprintf(code_text, sizeof code_text, "%08lX ", static_cast<unsigned long>(c.code));
    // rfind with position 0 matches at the start only, which makes it a prefix check.
    ASSERT_EQ(crash.report.rfind(code_text, 0), 0u) << crash.report;
    // Eight hexadecimal digits and a blank, as in "E0515601 ", fill indexes 0 to 8, so the address
    // starts at 9.
    const std::string address = crash.report.substr(9);
    EXPECT_FALSE(address.empty());
    EXPECT_NE(address, "0");
  }
}

}  // namespace
}  // namespace sv::os::win
