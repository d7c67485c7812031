#include "core/extensions/process.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/captured_log.h"

namespace sv::core::extensions {
namespace {

using sv::testing::CapturedLog;

// The warnings the error-output thread logs while the child runs `actions`.
std::vector<std::string> stderr_warnings(std::string_view name, std::vector<std::string> actions) {
  CapturedLog log;
  {
    auto started = start_extension_child(name, SV_FAKE_EXTENSION, actions);
    EXPECT_TRUE(started) << started.error().full();
    started->child->wait();
    started->stderr_thread.join();
  }
  return log.warnings();
}

std::vector<std::string> piece_sizes(const std::vector<std::string>& lines,
                                     std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    out.push_back(line.rfind(prefix, 0) == 0 ? std::to_string(line.size() - prefix.size())
                                             : "unexpected: " + line.substr(0, 40));
  }
  return out;
}

TEST(ExtensionStderrTest, LongLineIsLoggedInPiecesOf8192Bytes) {
  const std::vector<std::string> expected{"8192", "8192", "3616"};
  // Ended by a line feed, and by the stream closing.
  EXPECT_EQ(piece_sizes(stderr_warnings("ocr", {"err-fill:20000", "err-hex:0a"}), "[ext:ocr] "),
            expected);
  EXPECT_EQ(piece_sizes(stderr_warnings("ocr", {"err-fill:20000"}), "[ext:ocr] "), expected);
}

TEST(ExtensionStderrTest, LinesAreTrimmedAndDecoded) {
  CapturedLog log;
  {
    // "model loaded\r\n", "bad \xff byte\n", "  indented  \n"
    auto started = start_extension_child(
        "ocr", SV_FAKE_EXTENSION,
        {"err-hex:6d6f64656c206c6f616465640d0a", "err-hex:62616420ff20627974650a",
         "err-hex:2020696e64656e7465642020e380800a"});
    ASSERT_TRUE(started) << started.error().full();
    started->child->wait();
    started->stderr_thread.join();
  }
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN skelvoran_core::extensions::process [ext:ocr] model loaded",
                             "WARN skelvoran_core::extensions::process [ext:ocr] bad \uFFFD byte",
                             "WARN skelvoran_core::extensions::process [ext:ocr]   indented",
                         }));
}

TEST(ExtensionStderrTest, OutputIsDrainedWhenWarningsAreOff) {
  CapturedLog log(core::log::Level::Error);
  // More than a pipe holds: the child only ends when the thread reads it all.
  auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {"err-fill:1000000"});
  ASSERT_TRUE(started) << started.error().full();
  started->child->wait();
  started->stderr_thread.join();
  EXPECT_TRUE(log.lines().empty());
}

// The POSIX form of the child: a shell, priorities, signals and /proc (the
// Windows form has its own cases beside).
#ifndef _WIN32
// 200,000 lines within the minute: the first 100 are logged, then the count of
// the rest once the stream ends.
TEST(ExtensionStderrTest, AFloodIsLimitedToAHundredLinesAMinute) {
  CapturedLog log;
  {
    auto started = start_extension_child("flood", "/bin/sh",
                                         {"-c", "yes 'error output' | head -n 200000 >&2"});
    ASSERT_TRUE(started) << started.error().full();
    started->child->wait();
    started->stderr_thread.join();
  }
  const auto lines = log.warnings();
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ext:flood] error output"), 100);
  EXPECT_EQ(lines.back(), "[ext:flood] ... 199900 more lines in the last minute");
}

TEST(ExtensionProcessTest, MissingExecutableFailsWithTheSystemText) {
  auto started = start_extension_child("ocr", "/nonexistent/skelvoran-ext-ocr.exe", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().full(),
            "cannot start /nonexistent/skelvoran-ext-ocr.exe: No such file or directory");
}

TEST(ExtensionProcessTest, ChildRunsAtLowerPriority) {
  auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {"wait-stdin"});
  ASSERT_TRUE(started) << started.error().full();
  EXPECT_EQ(::getpriority(PRIO_PROCESS, *started->child->pid()), 10);
}

TEST(ExtensionProcessTest, DroppingTheChildEndsIt) {
  std::shared_ptr<ChildProcess> process;
  {
    auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {"sleep:60000"});
    ASSERT_TRUE(started) << started.error().full();
    process = started->child;
  }
  const std::optional<int> status = process->poll();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
}

// Whether the process is gone or only waits to be reaped.
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.substr(name_end + 2, 1) == "Z";
}

TEST(ExtensionProcessTest, KilledParentTakesTheChildDown) {
  int pid_pipe[2];
  ASSERT_EQ(::pipe(pid_pipe), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // A stand-in core: starts an extension that would sleep for a minute,
    // tells its id and waits to be killed.
    ::close(pid_pipe[0]);
    auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {"sleep:60000"});
    const pid_t child = started ? *started->child->pid() : -1;
    [[maybe_unused]] const ssize_t n = ::write(pid_pipe[1], &child, sizeof child);
    for (;;) ::pause();
  }
  ::close(pid_pipe[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(pid_pipe[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(pid_pipe[0]);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(has_ended(child));

  ::kill(parent, SIGKILL);
  int status = 0;
  ::waitpid(parent, &status, 0);
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = has_ended(child);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended);
  if (!ended) ::kill(child, SIGKILL);
}
#endif

}  // namespace
}  // namespace sv::core::extensions
