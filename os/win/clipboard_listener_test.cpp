/*
 * Runs the listener against the real clipboard: writes go through a backend while ListenerThread
 * counts the callbacks. The tests that expect changes first wait until the listener is listening,
 * then take the count as their baseline and wait for a difference. The sequence number is checked
 * on its own, without a listener.
 */
#include "os/win/clipboard_listener.h"

#include <chrono>

#include <gtest/gtest.h>

#include "os/win/clipboard_backend.h"
#include "os/win/testing/listener_thread.h"
#include "os/win/testing/support.h"

using namespace sv::os::win;
using sv::Result;
using namespace std::chrono_literals;
using sv::os::win::testing::ListenerThread;
using sv::os::win::testing::make_backend;

TEST(WinClipboardListener, ListenerReportsChangesUntilStopped) {
  auto backend = make_backend();
  ListenerThread thread;
  ASSERT_TRUE(thread.wait_until_listening(*backend));
  const int before = thread.changes();
  for (const char* text : {"one", "two", "three"})
    ASSERT_TRUE(backend->write_text(text).has_value());
  EXPECT_TRUE(thread.wait_for_changes(before + 3, 5s));

  const Result<void> ended = thread.stop_and_join();
  EXPECT_EQ(ended ? std::string("ok") : ended.error().full(), std::string("ok"));
  const int after_stop = thread.changes();
  ASSERT_TRUE(backend->write_text("unseen").has_value());
  // Only time can show that no change arrives, so this waits out the full 300 ms when the listener
  // is gone.
  EXPECT_FALSE(thread.wait_for_changes(after_stop + 1, 300ms));
}

TEST(WinClipboardListener, ListenerStoppedBeforeRunningNeverStarts) {
  ClipboardListener listener;
  std::stop_source stop;
  stop.request_stop();
  // A second request has no effect; run still finds the stop before it creates a window.
  stop.request_stop();
  int changes = 0;
  const Result<void> ran = listener.run([&] { ++changes; }, stop.get_token());
  EXPECT_TRUE(ran.has_value());
  EXPECT_EQ(changes, 0);
}

// The token given to the second run has no stop state, so if that run entered its loop no stop
// could end it and the test would hang.
TEST(WinClipboardListener, ListenerRunsOneLoopAtATime) {
  auto backend = make_backend();
  ListenerThread thread;
  ASSERT_TRUE(thread.wait_until_listening(*backend));
  // The second loop returns at once, leaving the first one running.
  EXPECT_TRUE(thread.listener().run([] {}, std::stop_token()).has_value());
  const int before = thread.changes();
  ASSERT_TRUE(backend->write_text("still seen").has_value());
  EXPECT_TRUE(thread.wait_for_changes(before + 1, 5s));
}

TEST(WinClipboardListener, SequenceNumberMovesWithWritesOnly) {
  auto backend = make_backend();
  const std::uint32_t before = clipboard_sequence_number();
  ASSERT_TRUE(backend->write_text("sequence").has_value());
  const std::uint32_t written = clipboard_sequence_number();
  EXPECT_TRUE(written != before);
  EXPECT_TRUE(backend->read_text().has_value());
  EXPECT_EQ(clipboard_sequence_number(), written);
}
