// The Windows form of the child processes, run under Wine as on Windows.

#include <windows.h>

#include <gtest/gtest.h>

#include <io.h>

#include <string>
#include <vector>

#include "core/process/launch.h"
#include "core/text/wide.h"

#include "testing/read_to_end.h"

namespace sv::core::process {
namespace {

using sv::testing::read_to_end;
// Waits at most 30 seconds, so a hung child fails the test instead of stalling it. The 99 stands
// until the query succeeds, so a failed query cannot pass for exit code 0.
int exit_code(const LaunchedProcess& launched) {
  EXPECT_EQ(::WaitForSingleObject(launched.process.get(), 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  EXPECT_TRUE(::GetExitCodeProcess(launched.process.get(), &code));
  return static_cast<int>(code);
}

// The probe's output for `arguments`, after the probe has ended with 0.
std::string probe_output(std::vector<std::string> arguments,
                         std::optional<std::vector<std::string>> environment = std::nullopt) {
  auto launched = launch_process({.executable = SV_LAUNCH_PROBE,
                                  .arguments = std::move(arguments),
                                  .environment = std::move(environment),
                                  .output = StandardStream::Pipe});
  EXPECT_TRUE(launched) << launched.error().full();
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded above and
  // the text stays empty.
  if (!launched) return {};
  // Read before the wait, or a probe with a full pipe would block and not end.
  std::string out = read_to_end(launched->output.get());
  EXPECT_EQ(exit_code(*launched), 0);
  return out;
}

// Takes each piece that a zero byte ends, so "a", zero, zero gives "a" and an empty text. Bytes
// after the last zero are dropped.
std::vector<std::string> split_at_zeros(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    out.push_back(bytes.substr(start, end - start));
  }
  return out;
}

TEST(LaunchProcessWindows, ArgumentsArriveExactlyAsGiven) {
  // The C runtime treats backslashes specially just before a quote, so the hard cases are
  // backslashes next to a quote or at the end of an argument with blanks, where a closing quote
  // follows. Empty and blank arguments would vanish without quotes.
  const std::vector<std::string> arguments = {
      "plain",       "with blank",         "",
      R"(say "hi")", R"("quoted")",        R"(C:\Program Files\Skelvoran\)",
      R"(a\\"b)",    R"(\\server\share\)", "tab\there",
      "line\nfeed",  "中文 路径",          "\xF0\x9F\x98\x80 and \"中\"",
      "  ",
  };
  std::vector<std::string> with_verb = {"args"};
  with_verb.insert(with_verb.end(), arguments.begin(), arguments.end());
  // The probe uses up "args" as its verb and writes back what follows it.
  EXPECT_EQ(split_at_zeros(probe_output(with_verb)), arguments);
}

TEST(LaunchProcessWindows, TheEnvironmentIsInheritedOrReplaced) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"SV_LAUNCH_TEST", L"geerbt \u7EE7\u627F"));
  EXPECT_EQ(probe_output({"env", "SV_LAUNCH_TEST"}), "geerbt 继承");
  EXPECT_EQ(
      probe_output({"env", "SV_LAUNCH_TEST"}, std::vector<std::string>{"SV_LAUNCH_TEST=值 x"}),
      "值 x");
  // A list without the name leaves it unset, which shows that the list replaces the environment
  // and is not merged into it.
  EXPECT_EQ(probe_output({"env", "SV_LAUNCH_TEST"}, std::vector<std::string>{"OTHER=1"}),
            "<unset>");
  ::SetEnvironmentVariableW(L"SV_LAUNCH_TEST", nullptr);
}

TEST(LaunchProcessWindows, PipesCarryBytesBothWays) {
  auto launched = launch_process({.executable = SV_LAUNCH_PROBE,
                                  .arguments = {"cat"},
                                  .input = StandardStream::Pipe,
                                  .output = StandardStream::Pipe,
                                  .error = StandardStream::Null});
  ASSERT_TRUE(launched) << launched.error().full();
  // Binary: a line end stays as it is, a zero byte too.
  const std::string bytes("one\r\ntwo\n\0three", 15);
  // The explicit length 15 (5 + 4 + 1 + 5) keeps the part after the zero byte, where a plain
  // literal would end.
  ASSERT_TRUE(fs::write_all(launched->input.get(), bytes));
  // The probe copies until its input ends; with this end open, the read below would wait for ever.
  launched->input.reset();
  EXPECT_EQ(read_to_end(launched->output.get()), bytes);
  EXPECT_EQ(exit_code(*launched), 0);
}

TEST(LaunchProcessWindows, AMissingProgramIsAnErrorWithTheSystemText) {
  const std::string missing = "C:\\no such folder\\程序.exe";
  // The folder itself is missing, so Windows reports 3, path not found, rather than 2, file not
  // found.
  auto launched = launch_process({.executable = text::to_wide(missing)});
  ASSERT_FALSE(launched);
  // rfind from position 0 can match only at the start, so this is a test for the prefix; the
  // system's text after it may vary with the language.
  EXPECT_EQ(launched.error().full().rfind("cannot start " + missing + ": ", 0), 0u)
      << launched.error().full();
  EXPECT_NE(launched.error().full().find("(os error 3)"), std::string::npos)
      << launched.error().full();

  // Here the PATH search fails with 2, file not found, before a process is created.
  auto unknown = launch_process({.executable = "skelvoran-no-such-program", .search_path = true});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().full().find("(os error 2)"), std::string::npos)
      << unknown.error().full();
}

TEST(LaunchProcessWindows, SearchesPathOnlyWhenAsked) {
  // cmd.exe sits in the system folder, which PATH names.
  auto found = launch_process({.executable = "cmd",
                               .arguments = {"/c", "exit 7"},
                               .search_path = true,
                               .output = StandardStream::Null});
  ASSERT_TRUE(found) << found.error().full();
  // The 7 shows that cmd was found and also got its arguments.
  EXPECT_EQ(exit_code(*found), 7);
  // Without the search, CreateProcessW takes "cmd" as a path: it neither looks in PATH nor adds
  // ".exe".
  EXPECT_FALSE(launch_process({.executable = "cmd", .arguments = {"/c", "exit 7"}}));
}

TEST(LaunchProcessWindows, ClosingTheJobEndsTheChildAndWhatItStarted) {
  // ping runs for about a minute, far beyond the 10 seconds waited below, so an end within that
  // time comes from the job and not from ping finishing.
  auto launched = launch_process({.executable = "cmd",
                                  .arguments = {"/c", "ping -n 60 127.0.0.1"},
                                  .search_path = true,
                                  .output = StandardStream::Null,
                                  .die_with_parent = true});
  ASSERT_TRUE(launched) << launched.error().full();
  ASSERT_TRUE(launched->job);
  // A wait of 0 only asks for the state: a timeout means that the child still runs.
  EXPECT_EQ(::WaitForSingleObject(launched->process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // This is the job's last handle, and closing it makes Windows kill what the job holds.
  launched->job.reset();
  EXPECT_EQ(::WaitForSingleObject(launched->process.get(), 10000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace sv::core::process
