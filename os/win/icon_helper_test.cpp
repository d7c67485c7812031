// Both ends of the icon helper, with the helper as a real child process.

#include "os/win/icon_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/clipboard/image_formats.h"
#include "core/fs/fd.h"
#include "core/process/launch.h"
#include "os/icon_helper_test_cases.h"
#include "os/win/icons.h"
#include "os/win/testing/support.h"
#include "testing/captured_log.h"

namespace sv::os::win {
namespace {

using core::fs::read_exact;
using core::fs::write_all;
using icon_helper_test::request_for;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// GetModuleFileNameW returns the length it wrote, so the resize cuts the buffer to the real path.
// The probe is looked for beside the test executable.
fs::path probe_path() {
  std::wstring own(MAX_PATH, L'\0');
  own.resize(::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  return fs::path(own).parent_path() / L"icon_helper_probe.exe";
}

// Status is -1 until a header byte, 0 to 255, replaces it. The defaulted comparison covers the PNG
// too, so `Response{0}` matches only status 0 with an empty body.
struct Response {
  int status = -1;
  std::string png;
  friend bool operator==(const Response&, const Response&) = default;
};

// Reads one status byte, a little-endian 32-bit length and that many PNG bytes: the header 01 00
// 02 00 00 means status 1 and 512 bytes. Empty when the stream ends before the header or the body
// is complete.
std::optional<Response> read_response(int fd) {
  unsigned char header[5];
  if (!read_exact(fd, reinterpret_cast<char*>(header), 5)) return std::nullopt;
  // The first three bytes fit in an int after shifting. The top byte is widened to unsigned first,
  // since 0x80 or more shifted by 24 would reach the sign bit.
  const std::uint32_t length = header[1] | (header[2] << 8) | (header[3] << 16) |
                               (static_cast<std::uint32_t>(header[4]) << 24);
  Response response{header[0], std::string(length, '\0')};
  if (!read_exact(fd, response.png.data(), length)) return std::nullopt;
  return response;
}

// Returns only when a read fails or the pipe ends, so it is called after the helper has exited.
std::string read_all(int fd) {
  std::string out;
  char byte = 0;
  while (read_exact(fd, &byte, 1)) out += byte;
  return out;
}

// The helper mode with its three standard streams piped to the test.
core::process::LaunchedProcess start_helper(std::vector<std::string> arguments = {
                                                "--icon-helper"}) {
  auto launched = core::process::launch_process({.executable = probe_path(),
                                                 .arguments = std::move(arguments),
                                                 .input = core::process::StandardStream::Pipe,
                                                 .output = core::process::StandardStream::Pipe,
                                                 .error = core::process::StandardStream::Pipe,
                                                 .die_with_parent = true});
  testing::require(launched.has_value(), "the icon helper probe starts");
  return std::move(*launched);
}

// The exit code once the process has ended by itself (waited for at most
// 20 seconds, then killed).
int exit_code(const core::process::LaunchedProcess& process) {
  if (::WaitForSingleObject(process.process.get(), 20'000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.process.get(), 1);
    ::WaitForSingleObject(process.process.get(), INFINITE);
    // Differs from the 0 that the tests expect, so a helper that had to be killed is told from one
    // that ended by itself.
    return -2;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.process.get(), &code);
  return static_cast<int>(code);
}

// Bytes without readable PNG dimensions give width 0 instead of an exception, and the comparison
// in the test reports it.
std::uint32_t png_width(const std::string& png) {
  return core::clipboard::png_dimensions(png).value_or(std::pair{0u, 0u}).first;
}

// The reverse of the probe's from_hex. It lets arbitrary bytes, zeros included, travel as a
// command-line argument.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // A negative char shifts in sign bits, which the mask drops: 0xff becomes -1, then 15 for both
    // digits, "ff".
    out += kDigits[(c >> 4) & 0xf];
    out += kDigits[c & 0xf];
  }
  return out;
}

// Gives each test its own text file. Expected widths are asked of the shell in this process rather
// than written down as constants, so the tests check that the helper agrees with the shell.
class WinIconHelper : public ::testing::Test {
 protected:
  void SetUp() override { notes_ = folder_.write("notes.txt", "words\n"); }
  std::string notes_text() const { return notes_.string(); }
  // The width that the shell gives this process for the notes at `size`.
  std::uint32_t shell_width(std::uint16_t size) const {
    const Result<RgbaImage> icon = shell_file_icon(notes_, size);
    testing::require(icon.has_value(), "the shell has an icon for a text file");
    return icon->width;
  }
  testing::TempFolder folder_;
  fs::path notes_;
};

TEST_F(WinIconHelper, AnswersRequestsInOrderUntilItsInputEnds) {
  core::process::LaunchedProcess helper = start_helper();
  // All three requests are written before an answer is read, so the answers below also show that
  // the helper keeps the order.
  ASSERT_TRUE(write_all(helper.input.get(), request_for(notes_text(), 48) +
                                                request_for("C:\\no\\such\\file.txt", 48) +
                                                request_for(notes_text(), 65536 + 16)));
  const Response icon = read_response(helper.output.get()).value();
  EXPECT_EQ(icon.status, 1);
  EXPECT_EQ(png_width(icon.png), shell_width(48));
  EXPECT_EQ(read_response(helper.output.get()), Response{0});
  // Only the low 16 bits of the size reach the shell.
  const Response low_bits = read_response(helper.output.get()).value();
  // 65536 + 16 is 0x10010; the cast to 16 bits in icon_helper_main leaves 16.
  EXPECT_EQ(low_bits.status, 1);
  EXPECT_EQ(png_width(low_bits.png), shell_width(16));
  // The end of the input is what stops the helper here. Without it the next read would block until
  // the default idle time of 30 seconds had passed.
  helper.input.reset();
  EXPECT_EQ(read_response(helper.output.get()), std::nullopt);
  EXPECT_EQ(exit_code(helper), 0);
  EXPECT_EQ(read_all(helper.error.get()), "");
}

TEST_F(WinIconHelper, RefusesBadRequestsAndEnds) {
  for (const auto& [bytes, error] : icon_helper_test::refused_requests()) {
    SCOPED_TRACE(error);
    core::process::LaunchedProcess helper = start_helper();
    ASSERT_TRUE(write_all(helper.input.get(), bytes));
    // A request cut short now meets the end of the input instead of waiting for more bytes.
    helper.input.reset();
    EXPECT_EQ(read_response(helper.output.get()), Response{0});
    EXPECT_EQ(read_response(helper.output.get()), std::nullopt);
    // The exit code is 0 even after an error, so only the text on the error stream tells a refusal
    // from an orderly end.
    EXPECT_EQ(exit_code(helper), 0);
    EXPECT_EQ(read_all(helper.error.get()), "icon helper stopped: " + error + "\n");
  }
}

TEST_F(WinIconHelper, EndsWhenIdle) {
  // The input stays open, so only the idle time of 100 ms can end this helper. With the default of
  // 30 seconds exit_code would give up after 20 and return -2.
  core::process::LaunchedProcess helper = start_helper({"--icon-helper", "100"});
  EXPECT_EQ(exit_code(helper), 0);
  EXPECT_EQ(read_response(helper.output.get()), std::nullopt);
}

TEST_F(WinIconHelper, ClientGetsTheShellIconAsPng) {
  const sv::testing::CapturedLog log;
  IconHelperClient client(probe_path());
  const std::optional<std::string> png = client.icon_png(notes_, 48);
  ASSERT_TRUE(png);
  EXPECT_EQ(png_width(*png), shell_width(48));
  const DWORD pid = client.helper_pid().value();
  // A missing file is an answer without icon: the helper goes on serving.
  EXPECT_EQ(client.icon_png(folder_.path() / "missing.txt", 48), std::nullopt);
  EXPECT_TRUE(client.icon_png(notes_, 48));
  // The same process id shows that the request without an icon did not cost a restart.
  EXPECT_EQ(client.helper_pid(), pid);
  EXPECT_THAT(log.messages(sv::core::log::Level::Debug),
              ElementsAre("icon helper started: pid=" + std::to_string(pid)));
  EXPECT_THAT(log.warnings(), IsEmpty());
}

TEST_F(WinIconHelper, ClientRestartsAHelperThatLeftWhileIdle) {
  const sv::testing::CapturedLog log;
  IconHelperClient client(probe_path(), {"--icon-helper", "100"});
  ASSERT_TRUE(client.icon_png(notes_, 48));
  const DWORD first_helper = client.helper_pid().value();
  // helper_pid only polls and leaves the ended child in place. The next icon_png call finds it,
  // sees exit code 0, forgets it and starts another without counting a failure.
  EXPECT_TRUE(testing::wait_until([&] { return !client.helper_pid(); }, 10s));

  EXPECT_TRUE(client.icon_png(notes_, 48));
  EXPECT_NE(client.helper_pid().value(), first_helper);
  EXPECT_THAT(log.warnings(), IsEmpty());
}

// A helper that leaves while a request comes is replaced once in the same
// call; when the new one leaves as well, the call gives up.
TEST_F(WinIconHelper, ClientRetriesOnceWhenTheHelperLeavesDuringARequest) {
  const sv::testing::CapturedLog log;
  IconHelperClient client(probe_path(), {"--leave"});
  EXPECT_EQ(client.icon_png(notes_, 48), std::nullopt);
  const std::vector<std::string> debug = log.messages(sv::core::log::Level::Debug);
  // Two attempts, each logging one start and one clean exit. The final reset in icon_png logs
  // nothing.
  ASSERT_EQ(debug.size(), 4u);
  EXPECT_THAT(debug[0], StartsWith("icon helper started: pid="));
  EXPECT_EQ(debug[1], "icon helper exited while idle, starting a new one");
  EXPECT_THAT(debug[2], StartsWith("icon helper started: pid="));
  EXPECT_EQ(debug[3], "icon helper exited while idle, starting a new one");
  EXPECT_THAT(log.warnings(), IsEmpty());
  // Giving up counts as a failure: no helper starts for a while.
  EXPECT_EQ(client.icon_png(notes_, 48), std::nullopt);
  EXPECT_EQ(log.messages(sv::core::log::Level::Debug).size(), 4u);
}

TEST_F(WinIconHelper, ClientResetsBrokenHelpersAndBacksOff) {
  struct Case {
    std::vector<std::string> arguments;
    std::string warning_start;
    std::optional<fs::path> executable = std::nullopt;  // the probe unless given
  };
  // Each helper here is freshly started by the failing call, so the code 3 exit surfaces as a
  // failed pipe, not as "exited unexpectedly". The silent helper takes the client's full exchange
  // timeout of 5 seconds.
  std::vector<Case> cases = {
      // Gone before or while the request is written.
      {{"--exit", "3"}, "icon helper pipe failed: "},
      {{"--silent"}, "icon helper request timed out or disconnected: no answer in time"},
      {{"--icon-helper"},
       "icon helper spawn failed: cannot start C:\\no\\such\\helper.exe: ",
       fs::path(L"C:\\no\\such\\helper.exe")},
  };
  // After replying, the probe stays alive for 10 seconds, longer than the 500 ms the client waits
  // for a clean exit. Leaving with 0 at once would look like an idle exit and cause a retry
  // instead of this warning.
  for (const std::string& header : icon_helper_test::invalid_response_headers()) {
    cases.push_back(
        {{"--reply", hex(header)}, "icon helper pipe failed: invalid icon response length"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning_start);
    const sv::testing::CapturedLog log;
    // A new client for each case, because the back-off state lives in the client and would keep
    // the next case from starting its helper.
    IconHelperClient client(c.executable.value_or(probe_path()), c.arguments);
    EXPECT_EQ(client.icon_png(notes_, 48), std::nullopt);
    EXPECT_THAT(log.warnings(), ElementsAre(StartsWith(c.warning_start)));
    EXPECT_EQ(client.helper_pid(), std::nullopt);
    // Within the back-off nothing is started and nothing more is logged.
    EXPECT_EQ(client.icon_png(notes_, 48), std::nullopt);
    EXPECT_EQ(client.helper_pid(), std::nullopt);
    EXPECT_EQ(log.warnings().size(), 1u);
  }
}

TEST_F(WinIconHelper, ClientForgetsAKilledHelperAndBacksOff) {
  const sv::testing::CapturedLog log;
  IconHelperClient client(probe_path());
  ASSERT_TRUE(client.icon_png(notes_, 48));
  // A handle of the test's own, with SYNCHRONIZE so that it can be waited on. TerminateProcess
  // returns before the process is gone; without the wait the client might still see it running and
  // report a failed pipe instead.
  const core::fs::UniqueHandle helper(
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, client.helper_pid().value()));
  ASSERT_TRUE(helper);
  ::TerminateProcess(helper.get(), 9);
  ::WaitForSingleObject(helper.get(), INFINITE);

  EXPECT_EQ(client.icon_png(notes_, 48), std::nullopt);
  // The poll before the exchange finds the dead helper. Code 9 counts as a failure, where 0 would
  // pass for an idle exit, so this call returns without starting another.
  EXPECT_THAT(log.warnings(), ElementsAre("icon helper exited unexpectedly: exit code 9"));
  EXPECT_EQ(client.icon_png(notes_, 48), std::nullopt);
  EXPECT_EQ(client.helper_pid(), std::nullopt);
  EXPECT_EQ(log.warnings().size(), 1u);
}

}  // namespace
}  // namespace sv::os::win
