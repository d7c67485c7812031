// Wine joins the Windows clipboard to the CLIPBOARD selection of its X
// display: what the backend writes, X clients read, and what an X client
// puts there reaches the listener. xclip plays the X client.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "os/win/clipboard_backend.h"
#include "os/win/testing/check.h"
#include "os/win/testing/listener_thread.h"
#include "os/win/testing/support.h"

using namespace sv::os::win;
using sv::Result;
using namespace sv::os::win::testing;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<WinClipboardBackend> make_backend() {
  auto backend = WinClipboardBackend::create();
  if (!backend) throw std::runtime_error(backend.error().full());
  return std::move(*backend);
}

void require_wine() {
  if (!running_under_wine()) skip("the X11 clipboard exists under Wine only");
}

// No line ends: Wine turns CR LF into LF on the way to X.
const std::string kText = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 <tab>\t";

}  // namespace

SV_WIN_TEST(text_written_by_the_backend_is_read_by_xclip) {
  require_wine();
  auto backend = make_backend();
  REQUIRE(backend->write_text(kText).has_value());
  const TempFolder folder;
  const std::filesystem::path output = folder.path() / "xclip-output";
  const std::optional<std::string> output_on_host = host_path(output);
  REQUIRE(output_on_host.has_value());
  REQUIRE(run_host_script(
      fmt::format("timeout 10 xclip -o -selection clipboard -target UTF8_STRING > '{}'",
                  *output_on_host),
      20s));
  CHECK_EQ(read_binary_file(output), kText);
}

SV_WIN_TEST(text_put_by_xclip_reaches_the_listener) {
  require_wine();
  auto backend = make_backend();
  std::mutex mutex;
  std::vector<std::string> texts_seen;
  auto reader = make_backend();
  ListenerThread thread([&] {
    Result<std::string> text = reader->read_text();
    std::lock_guard lock(mutex);
    texts_seen.push_back(text.value_or("<" + (text ? "" : text.error().full()) + ">"));
  });
  REQUIRE(thread.wait_until_listening(*backend));

  const TempFolder folder;
  const std::optional<std::string> input_on_host = host_path(folder.write("xclip-input", kText));
  REQUIRE(input_on_host.has_value());
  // xclip keeps serving the selection from the background until another
  // client (the next test's write) takes it.
  REQUIRE(run_host_script(
      fmt::format("xclip -i -selection clipboard -target UTF8_STRING < '{}'", *input_on_host),
      20s));
  const bool seen = wait_until(
      [&] {
        std::lock_guard lock(mutex);
        return std::find(texts_seen.begin(), texts_seen.end(), kText) != texts_seen.end();
      },
      10s);
  std::lock_guard lock(mutex);
  CHECK_EQ(seen ? std::vector<std::string>{kText} : texts_seen, std::vector<std::string>{kText});
}
