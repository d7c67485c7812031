// Wine joins the Windows clipboard to the CLIPBOARD selection of its X
// display: what the backend writes, X clients read, and what an X client
// puts there reaches the listener. xclip plays the X client.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "os/win/clipboard_backend.h"
#include "os/win/testing/listener_thread.h"
#include "os/win/testing/support.h"

using namespace sv::os::win;
using sv::Result;
using namespace sv::os::win::testing;
using namespace std::chrono_literals;

namespace {

// No line ends: Wine turns CR LF into LF on the way to X.
const std::string kText =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 <tab>\t";

class WinX11Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!running_under_wine()) GTEST_SKIP() << "the X11 clipboard exists under Wine only";
  }
};

}  // namespace

TEST_F(WinX11Interop, TextWrittenByTheBackendIsReadByXclip) {
  auto backend = make_backend();
  ASSERT_TRUE(backend->write_text(kText).has_value());
  const TempFolder folder;
  const std::filesystem::path output = folder.path() / "xclip-output";
  const std::optional<std::string> output_on_host = host_path(output);
  ASSERT_TRUE(output_on_host.has_value());
  ASSERT_TRUE(run_host_script(
      fmt::format("timeout 10 xclip -o -selection clipboard -target UTF8_STRING > '{}'",
                  *output_on_host),
      20s));
  EXPECT_EQ(read_binary_file(output), kText);
}

TEST_F(WinX11Interop, TextPutByXclipReachesTheListener) {
  auto backend = make_backend();
  std::mutex mutex;
  std::vector<std::string> texts_seen;
  auto reader = make_backend();
  ListenerThread thread([&] {
    Result<std::string> text = reader->read_text();
    std::lock_guard lock(mutex);
    texts_seen.push_back(text.value_or("<" + (text ? "" : text.error().full()) + ">"));
  });
  ASSERT_TRUE(thread.wait_until_listening(*backend));

  const TempFolder folder;
  const std::optional<std::string> input_on_host = host_path(folder.write("xclip-input", kText));
  ASSERT_TRUE(input_on_host.has_value());
  // xclip keeps serving the selection from the background until another
  // client (the next test's write) takes it; its output goes nowhere, so that
  // it does not hold the test program's output open after the program ends.
  ASSERT_TRUE(run_host_script(
      fmt::format("xclip -i -selection clipboard -target UTF8_STRING < '{}' > /dev/null 2>&1",
                  *input_on_host),
      20s));
  const bool seen = wait_until(
      [&] {
        std::lock_guard lock(mutex);
        return std::find(texts_seen.begin(), texts_seen.end(), kText) != texts_seen.end();
      },
      10s);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen ? std::vector<std::string>{kText} : texts_seen, std::vector<std::string>{kText});
}
