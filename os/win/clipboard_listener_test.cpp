#include "os/win/clipboard_listener.h"

#include <chrono>

#include "os/win/clipboard_backend.h"
#include "os/win/testing/check.h"
#include "os/win/testing/listener_thread.h"

using namespace sv::os::win;
using sv::Result;
using namespace std::chrono_literals;
using sv::os::win::testing::ListenerThread;

namespace {

std::unique_ptr<WinClipboardBackend> make_backend() {
  auto backend = WinClipboardBackend::create();
  if (!backend) throw std::runtime_error(backend.error().full());
  return std::move(*backend);
}

}  // namespace

SV_WIN_TEST(listener_reports_changes_until_stopped) {
  auto backend = make_backend();
  ListenerThread thread;
  REQUIRE(thread.wait_until_listening(*backend));
  const int before = thread.changes();
  for (const char* text : {"one", "two", "three"}) REQUIRE(backend->write_text(text).has_value());
  CHECK(thread.wait_for_changes(before + 3, 5s));

  const Result<void> ended = thread.stop_and_join();
  CHECK_EQ(ended ? std::string("ok") : ended.error().full(), std::string("ok"));
  const int after_stop = thread.changes();
  REQUIRE(backend->write_text("unseen").has_value());
  CHECK(!thread.wait_for_changes(after_stop + 1, 300ms));
}

SV_WIN_TEST(listener_stopped_before_running_never_starts) {
  ClipboardListener listener;
  std::stop_source stop;
  stop.request_stop();
  stop.request_stop();
  int changes = 0;
  const Result<void> ran = listener.run([&] { ++changes; }, stop.get_token());
  CHECK(ran.has_value());
  CHECK_EQ(changes, 0);
}

SV_WIN_TEST(listener_runs_one_loop_at_a_time) {
  auto backend = make_backend();
  ListenerThread thread;
  REQUIRE(thread.wait_until_listening(*backend));
  // The second loop returns at once, leaving the first one running.
  CHECK(thread.listener().run([] {}, std::stop_token()).has_value());
  const int before = thread.changes();
  REQUIRE(backend->write_text("still seen").has_value());
  CHECK(thread.wait_for_changes(before + 1, 5s));
}

SV_WIN_TEST(sequence_number_moves_with_writes_only) {
  auto backend = make_backend();
  const std::uint32_t before = clipboard_sequence_number();
  REQUIRE(backend->write_text("sequence").has_value());
  const std::uint32_t written = clipboard_sequence_number();
  CHECK(written != before);
  CHECK(backend->read_text().has_value());
  CHECK_EQ(clipboard_sequence_number(), written);
}
