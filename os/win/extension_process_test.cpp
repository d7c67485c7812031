/*
 * Checks the command line against the system's own parser and the child handling against real
 * programs built beside the tests. The process tests start a fake extension and watch its handles:
 * the pipes carry bytes both ways, and its end shows as a signalled process handle. The last test
 * puts a probe in the middle, so that the death of a parent can be observed from outside.
 */
#include "os/win/extension_process.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "os/win/testing/support.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

// The programs built beside the tests.
std::filesystem::path beside_tests(const wchar_t* name) {
  wchar_t own[MAX_PATH];
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return std::filesystem::path(own).parent_path() / name;
}

// ReadFile fails once the pipe is empty and its last write end is closed, so the loop ends only
// when the child has let go of its end.
std::string read_to_end(HANDLE pipe) {
  std::string out;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  return out;
}

void write_all(HANDLE pipe, const std::string& bytes) {
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  ASSERT_EQ(n, bytes.size());
}

TEST(ExtensionCommandLineTest, EachArgumentArrivesWhole) {
  const std::vector<std::string> arguments = {
      "plain",   "with blank", "", R"(say "hi")", R"(C:\dir with blank\)",
      R"(a\\b)", "tab\there",  "ä"};
  const std::wstring line = extension_command_line(L"C:\\Program Files\\ext.exe", arguments);
  int count = 0;
  LPWSTR* parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
  EXPECT_EQ(std::wstring(parsed[0]), L"C:\\Program Files\\ext.exe");
  EXPECT_EQ(std::wstring(parsed[2]), L"with blank");
  EXPECT_EQ(std::wstring(parsed[3]), L"");
  EXPECT_EQ(std::wstring(parsed[4]), L"say \"hi\"");
  // Before the closing quotation mark the last backslash has to be doubled, or the parser would
  // take that mark as part of the argument.
  EXPECT_EQ(std::wstring(parsed[5]), L"C:\\dir with blank\\");
  EXPECT_EQ(std::wstring(parsed[6]), L"a\\\\b");
  EXPECT_EQ(std::wstring(parsed[7]), L"tab\there");
  EXPECT_EQ(std::wstring(parsed[8]), L"\u00e4");
  ::LocalFree(parsed);
}

TEST(ExtensionProcessTest, PipesCarryFramesAndErrorOutput) {
  auto started =
      start_extension_process(beside_tests(L"sv_fake_extension.exe"), {"err-hex:6f6b0d0a", "echo"});
  ASSERT_TRUE(started) << started.error().full();
  // Wine keeps every process at the normal class whatever the creation flags.
  if (!testing::running_under_wine()) {
    EXPECT_EQ(::GetPriorityClass(started->process.get()),
              static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
  }
  // The length 6 is given because the text holds zero bytes: 02 00 00 00, a little-endian 2, then
  // the two characters {}.
  const std::string frame("\x02\x00\x00\x00{}", 6);
  write_all(started->input.get(), frame);
  // Gives the child the end of its input, as this is the pipe's only write end.
  started->input.reset();
  EXPECT_EQ(read_to_end(started->output.get()), frame);
  EXPECT_EQ(read_to_end(started->error.get()), "ok\r\n");
  ASSERT_EQ(::WaitForSingleObject(started->process.get(), 10000), WAIT_OBJECT_0);
  DWORD code = 99;
  ASSERT_TRUE(::GetExitCodeProcess(started->process.get(), &code));
  EXPECT_EQ(code, 0u);
}

TEST(ExtensionProcessTest, MissingProgramFailsWithTheSystemText) {
  auto started = start_extension_process(beside_tests(L"no-such-extension.exe"), {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().full(), windows_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(ExtensionProcessTest, ClosingTheJobEndsTheChild) {
  auto started = start_extension_process(beside_tests(L"sv_fake_extension.exe"), {"sleep:60000"});
  ASSERT_TRUE(started) << started.error().full();
  // No other handle to the job exists, so this close triggers its kill limit; the process handle
  // stays open for the wait.
  started->job.reset();
  EXPECT_EQ(::WaitForSingleObject(started->process.get(), 10000), WAIT_OBJECT_0);
}

TEST(ExtensionProcessTest, KilledParentTakesTheChildDown) {
  testing::TempFolder folder;
  const std::filesystem::path pid_file = folder.path() / "child.pid";
  std::wstring line =
      extension_command_line(beside_tests(L"extension_process_probe.exe"),
                             {beside_tests(L"sv_fake_extension.exe").string(), pid_file.string()});
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
  const UniqueHandle probe(info.hProcess);
  const UniqueHandle probe_thread(info.hThread);
  // The probe moves the finished file into place, so once the name exists the id is complete.
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(pid_file); },
                                  std::chrono::seconds(30)));
  DWORD child_id = 0;
  std::ifstream(pid_file) >> child_id;
  const UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, child_id));
  ASSERT_TRUE(child);
  // A wait of 0 that times out shows the child alive now, so its end below follows from the
  // probe's.
  EXPECT_EQ(::WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The probe gets no chance to run cleanup code; the system closes its handles, the job's
  // included.
  ASSERT_TRUE(::TerminateProcess(probe.get(), 9));
  EXPECT_EQ(::WaitForSingleObject(child.get(), 10000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace sv::os::win
