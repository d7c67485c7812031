// Both ends of the icon helper, with the helper as a real child process.

#include "os/x11/icon_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <QImage>
#include <thread>

#include "core/clipboard/image_codec.h"
#include "core/fs/path_text.h"
#include "os/icon_helper_test_cases.h"
#include "testing/captured_log.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sv::os::x11 {
namespace {

using core::fs::read_exact;
using core::fs::write_all;
using icon_helper_test::request_for;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const fs::path kProbe = SV_ICON_HELPER_PROBE;

// A shell command that reads a request's first 8 bytes, answers `bytes`
// and stays.
std::vector<std::string> replying(std::string_view bytes) {
  // Each byte becomes a three-digit octal escape, such as \001 for byte 1. The fixed width keeps a
  // digit that follows from being taken into the escape, and a zero byte, which no program
  // argument can hold, still reaches the output.
  std::string escaped;
  for (const char c : bytes) escaped += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
  // The 8 bytes are the two integers that open a request, so the path stays unread. The sleep
  // keeps the output open after the answer, so that the client judges the header it got and not an
  // end of output.
  return {"/bin/sh", "-c", "head -c 8 >/dev/null; printf '" + escaped + "'; sleep 5"};
}

struct Response {
  int status = -1;
  std::string png;
};

// Reads one whole response. It gives nullopt when the header or the PNG cannot be read in full,
// which is how the tests notice that the helper has closed its output. The bytes 01 00 01 00 00
// announce status 1 and a PNG of 256 bytes.
std::optional<Response> read_response(int fd) {
  unsigned char header[5];
  if (!read_exact(fd, reinterpret_cast<char*>(header), 5)) return std::nullopt;
  // The top byte is widened to unsigned before its shift, since a byte of 128 or more shifted by
  // 24 does not fit an int.
  const std::uint32_t length = header[1] | (header[2] << 8) | (header[3] << 16) |
                               (static_cast<std::uint32_t>(header[4]) << 24);
  Response response{header[0], std::string(length, '\0')};
  if (!read_exact(fd, response.png.data(), length)) return std::nullopt;
  return response;
}

// The exit code once the process has ended by itself (waited for at most
// 20 seconds, then killed).
int exit_code(pid_t pid) {
  // 2000 rounds of 10 ms make the 20 seconds. WNOHANG lets waitpid return at once while the child
  // still runs, so that a helper that hangs fails the test without blocking it.
  for (int i = 0; i < 2000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Exit codes lie in 0 to 255, so -1 (ended by a signal) and -2 (killed here) cannot be mistaken
  // for one.
  return -2;
}

class IconHelper : public ::testing::Test {
 protected:
  void SetUp() override { sv::testing::write_file(dir_ / "notes.txt", "words\n"); }
  std::string notes() const { return core::fs::path_utf8(dir_ / "notes.txt"); }
  sv::testing::TempDir dir_;
};

TEST_F(IconHelper, AnswersRequestsInOrderUntilItsInputEnds) {
  PipedChild helper = spawn_piped(kProbe, {"--icon-helper"}).value();
  // All three requests are written before any answer is read, so they queue in the pipe and the
  // answers have to come back in the same order. The last size is 65536 + 32, whose low 16 bits
  // are 32.
  ASSERT_TRUE(write_all(helper.input.get(), request_for(notes(), 64) +
                                                request_for("/no/such/file", 64) +
                                                request_for(notes(), 65536 + 32)));
  const Response icon = read_response(helper.output.get()).value();
  EXPECT_EQ(icon.status, 1);
  EXPECT_EQ(core::clipboard::decode_image(icon.png).value().width(), 64);
  const Response missing = read_response(helper.output.get()).value();
  EXPECT_EQ(missing.status, 0);
  EXPECT_THAT(missing.png, IsEmpty());
  // Only the low 16 bits of the size reach the icon lookup.
  const Response low_bits = read_response(helper.output.get()).value();
  EXPECT_EQ(low_bits.status, 1);
  EXPECT_EQ(core::clipboard::decode_image(low_bits.png).value().width(), 32);
  // Closing the input is how the helper is told to finish. It must then end its output without a
  // further response and exit with 0.
  helper.input.reset();
  EXPECT_EQ(read_response(helper.output.get()), std::nullopt);
  EXPECT_EQ(exit_code(helper.pid), 0);
}

TEST_F(IconHelper, RefusesBadLengthsAndEnds) {
  for (const auto& [bytes, error] : icon_helper_test::refused_requests()) {
    SCOPED_TRACE(error);
    // Each case needs a helper of its own, because the helper ends after it has refused a request.
    PipedChild helper = spawn_piped(kProbe, {"--icon-helper"}).value();
    ASSERT_TRUE(write_all(helper.input.get(), bytes));
    // With the input closed, a request that was cut short ends there, and the helper does not wait
    // for the rest of it.
    helper.input.reset();
    // A refusal is still answered, with "no icon", before the output ends, so the reader on the
    // other side gets a whole response.
    const std::optional<Response> refused = read_response(helper.output.get());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 0);
    EXPECT_THAT(refused->png, IsEmpty());
    EXPECT_EQ(read_response(helper.output.get()), std::nullopt);
    EXPECT_EQ(exit_code(helper.pid), 0);
  }
}

// A scalable icon that draws text needs the fonts of a GUI application,
// which the helper brings up for itself.
TEST_F(IconHelper, DrawsThemeIconsThatHoldText) {
  // Both variables are set before the helper is spawned, since it is the child that has to find
  // this theme and these settings.
  const sv::testing::ScopedEnv data_home("XDG_DATA_HOME", core::fs::path_utf8(dir_ / "share"));
  const sv::testing::ScopedEnv config_home("XDG_CONFIG_HOME", core::fs::path_utf8(dir_ / "config"));
  sv::testing::write_file(dir_ / "config/gtk-3.0/settings.ini",
                          "[Settings]\ngtk-icon-theme-name=Lettered\n");
  // The asked size of 48 lies within MinSize 8 and MaxSize 512, so the folder matches at distance
  // 0.
  sv::testing::write_file(dir_ / "share/icons/Lettered/index.theme",
                          "[Icon Theme]\nDirectories=scalable\n"
                          "[scalable]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
  sv::testing::write_file(dir_ / "share/icons/Lettered/scalable/text-plain.svg",
                          "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
                          "<rect width='64' height='64' fill='#36c'/>"
                          "<text x='8' y='40' font-size='24'>Aa</text></svg>");
  PipedChild helper = spawn_piped(kProbe, {"--icon-helper"}).value();
  ASSERT_TRUE(write_all(helper.input.get(), request_for(notes(), 48)));
  const std::optional<Response> icon = read_response(helper.output.get());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 1);
  // The width must be the asked 48 and not the 64 the SVG states for itself.
  EXPECT_EQ(core::clipboard::decode_image(icon->png).value().width(), 48);
  helper.input.reset();
  EXPECT_EQ(exit_code(helper.pid), 0);
}

TEST_F(IconHelper, EndsWhenIdle) {
  // The input stays open, so only the idle limit of 100 ms can end this helper. The probe's
  // default of 30 seconds would outlast the 20 seconds that exit_code waits.
  PipedChild helper = spawn_piped(kProbe, {"--icon-helper", "100"}).value();
  EXPECT_EQ(exit_code(helper.pid), 0);
  EXPECT_EQ(read_response(helper.output.get()), std::nullopt);
}

TEST_F(IconHelper, ClientRestartsAHelperThatLeftWhileIdle) {
  const sv::testing::CapturedLog log;
  IconHelperClient client(kProbe, {"--icon-helper", "100"});
  const std::optional<std::string> first = client.icon_png(notes(), 48);
  ASSERT_TRUE(first);
  EXPECT_EQ(core::clipboard::decode_image(*first).value().width(), 48);
  // Kept to check later that this very process is gone and that the next request is served by
  // another one.
  const pid_t first_helper = client.helper_pid().value();
  // Reaped as soon as it leaves, before any further request: no zombie
  // stays behind (a zombie keeps its /proc entry).
  for (int i = 0; i < 500 && fs::exists("/proc/" + std::to_string(first_helper)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(first_helper)));
  // The client has to forget the helper by itself here, as no request has been made since it left.
  EXPECT_EQ(client.helper_pid(), std::nullopt);

  EXPECT_TRUE(client.icon_png(notes(), 48));
  EXPECT_NE(client.helper_pid().value(), first_helper);
  // Leaving while idle is normal, so neither the exit nor the restart may log a warning.
  EXPECT_THAT(log.warnings(), IsEmpty());
}

TEST_F(IconHelper, ClientResetsBrokenHelpersAndBacksOff) {
  struct Case {
    std::vector<std::string> helper;  // program and arguments
    std::string warning;
    // A helper that ends at once may be gone before the request is written.
    std::optional<std::string> or_warning = std::nullopt;
  };
  // The program that ends at once can be noticed while writing or while reading, hence its two
  // warnings. The one that sleeps never answers, so the client's own time limit has to end the
  // wait.
  std::vector<Case> cases = {
      {{"/bin/false"},
       "icon helper pipe failed: the helper's output ended",
       "icon helper pipe failed: writing the request failed"},
      {{"/bin/sleep", "30"}, "icon helper request timed out or disconnected: no answer in time"},
      {{"/no/such/helper"},
       "icon helper spawn failed: cannot start /no/such/helper: No such file or directory"},
  };
  for (const std::string& header : icon_helper_test::invalid_response_headers()) {
    cases.push_back({replying(header), "icon helper pipe failed: invalid icon response length"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    const sv::testing::CapturedLog log;
    IconHelperClient client(c.helper.front(), {c.helper.begin() + 1, c.helper.end()});
    EXPECT_EQ(client.icon_png("/x", 64), std::nullopt);
    // Cases without a second warning offer the first one twice, so for them the match is exact.
    EXPECT_THAT(log.warnings(), ElementsAre(AnyOf(c.warning, c.or_warning.value_or(c.warning))));
    EXPECT_EQ(client.helper_pid(), std::nullopt);
    // Within the back-off nothing is started and nothing more is logged.
    EXPECT_EQ(client.icon_png("/x", 64), std::nullopt);
    EXPECT_EQ(client.helper_pid(), std::nullopt);
    // The log has been captured since before the first call, so a count of 1 after the second call
    // shows that it added nothing.
    EXPECT_EQ(log.warnings().size(), 1u);
  }
}

}  // namespace
}  // namespace sv::os::x11
