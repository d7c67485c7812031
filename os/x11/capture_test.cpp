// Capture end to end on a private X server: the real watcher thread on the
// X11 clipboard service, the core's capture steps and a running core, with
// xclip as the outside program.

#include "core/root/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/ops/copy_paste.h"
#include "core/root/root_test_support.h"
#include "os/process.h"
#include "os/x11/test_capture.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"
#include "testing/xvfb.h"

namespace sv::os::x11 {
namespace {

using namespace std::chrono_literals;
namespace root = core::root;

using sv::testing::eventually;

class X11Capture : public sv::testing::XvfbSuite<root::test_support::RunningCore> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_->name().empty()) << xvfb_->error();
    core::log::set_max_level(core::log::Level::Debug);
    start();
    // The program's own timings; only the write-back guard may drop a
    // repeated content here.
    core::clipboard::WatcherTimings timings;
    timings.duplicate_window = 0ms;
    auto capture = testing::attach_x11_capture(root(), display(), timings);
    ASSERT_TRUE(capture) << capture.error().full();
    capture_ = std::move(*capture);
  }

  static const std::string& display() { return xvfb_->name(); }

  // xclip takes the clipboard with the text and keeps it until the test ends
  // or another program takes it.
  void copy_in_xclip(const std::string& text, const std::string& scratch = "input") {
    auto copied = xclip_.copy(display(), dir_.path() / scratch, text);
    ASSERT_TRUE(copied) << copied.error().full();
  }

  std::string count_of(const std::string& content) {
    return query_text("SELECT count(*) FROM clipboard_items WHERE content = '" + content + "'");
  }
  std::string use_count_of(const std::string& id) {
    return query_text("SELECT use_count FROM clipboard_items WHERE id = '" + id + "'");
  }

  // Waits until every persist task started so far has ended: they hold the
  // store lock shared until then.
  void wait_for_persists() {
    auto drain = [](std::shared_ptr<root::CoreRoot> core) -> asio::awaitable<Result<void>> {
      auto guard = co_await core->store_lock.lock_exclusive();
      co_return Result<void>{};
    };
    ASSERT_TRUE(run(drain(root())));
  }

  sv::testing::TempDir dir_;
  sv::testing::CapturedLog log_;
  testing::X11Capture capture_;
  testing::XclipOwners xclip_;
};

TEST_F(X11Capture, CopiesOfAnotherProgramAreStoredWithItAsTheirSource) {
  EXPECT_TRUE(core().watcher_running);
  copy_in_xclip("copied in another program");
  ASSERT_TRUE(eventually([&] { return count_of("copied in another program") == "1"; }));
  wait_for_persists();
  const std::string app_id = query_text(
      "SELECT source_app_id FROM clipboard_items WHERE content = 'copied in another program'");
  EXPECT_EQ(app_id, "/usr/bin/xclip");
  EXPECT_EQ(query_text("SELECT name FROM clipboard_apps WHERE id = '/usr/bin/xclip'"), "xclip");
}

// xclip run without -quiet hands the clipboard to a child and ends before
// the change is read: still its copy, from the first on.
TEST_F(X11Capture, CopiesOfAProgramThatForksAwayAreStoredWithItAsTheirSource) {
  for (const std::string text : {"first forked copy", "second forked copy"}) {
    sv::testing::write_file(dir_.path() / "forked", text);
    ASSERT_TRUE(testing::copy_and_fork_away(display(), "/usr/bin/xclip", "clipboard",
                                            dir_.path() / "forked"));
    ASSERT_TRUE(eventually([&] { return count_of(text) == "1"; }));
    wait_for_persists();
    EXPECT_EQ(
        query_text("SELECT source_app_id FROM clipboard_items WHERE content = '" + text + "'"),
        "/usr/bin/xclip");
  }
  // The last child ends when the clipboard is taken.
  copy_in_xclip("taken back");
}

TEST_F(X11Capture, AnItemWrittenBackIsServedByteForByteAndNotCapturedAgain) {
  const std::string text = "written back\n\ttabs, \"quotes\" and \xe2\x82\xac";
  const core::db::ClipboardItem item = insert_text(text);
  ASSERT_TRUE(run(core::ops::ops_copy_item_task(root(), item.id, false)));
  const std::string uses = use_count_of(item.id);

  EXPECT_EQ(testing::run_xclip(display(), {"-o", "-t", "UTF8_STRING"}), item.content);
  // The watcher handled the change of our own write...
  const std::string own_change =
      "clipboard change: owner Some(\"" + current_executable_path()->string() + "\")";
  ASSERT_TRUE(eventually([&] {
    const auto lines = log_.messages(core::log::Level::Debug);
    return std::find(lines.begin(), lines.end(), own_change) != lines.end();
  }));
  wait_for_persists();
  // ...and dropped it.
  EXPECT_EQ(count_of(item.content), "1");
  EXPECT_EQ(use_count_of(item.id), uses);

  // The guard entry was used up: the same text copied by hand counts.
  copy_in_xclip(item.content);
  ASSERT_TRUE(eventually([&] { return use_count_of(item.id) != uses; }));
  EXPECT_EQ(count_of(item.content), "1");
}

// Each copy is replaced by the next one sooner than a burst would settle:
// every one is read as it comes, and none is lost. A copy comes every 100 ms,
// or once the one before is stored where a busy machine reads more slowly.
TEST_F(X11Capture, EveryCopyOfAQuickBurstIsStored) {
  constexpr int kCopies = 20;
  constexpr auto kPace = 100ms;
  const auto stored = [&] {
    return query_text("SELECT count(*) FROM clipboard_items WHERE content LIKE 'burst copy %'");
  };
  // xclip is recorded as a source application once, before the burst.
  copy_in_xclip("before the burst", "first");
  ASSERT_TRUE(eventually([&] { return count_of("before the burst") == "1"; }));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCopies; ++i) {
    std::this_thread::sleep_until(start + i * kPace);
    ASSERT_TRUE(eventually([&] { return stored() == std::to_string(i); }));
    const std::uint32_t owners = capture_.service->change_count();
    copy_in_xclip("burst copy " + std::to_string(i), "burst-" + std::to_string(i));
    // The next copy starts once this one owns the clipboard.
    ASSERT_TRUE(eventually([&] { return capture_.service->change_count() != owners; }));
  }
  EXPECT_TRUE(eventually([&] { return stored() == std::to_string(kCopies); }))
      << query_text("SELECT group_concat(content, ', ') FROM clipboard_items");
  wait_for_persists();
  const auto notes = log_.messages(core::log::Level::Info);
  EXPECT_TRUE(std::none_of(notes.begin(), notes.end(), [](const std::string& line) {
    return line.find("replaced") != std::string::npos;
  }));
}

TEST_F(X11Capture, NothingIsReadWhilePausedAndShutdownStopsTheWatcher) {
  core().capture_paused = true;
  copy_in_xclip("while paused");
  const std::string seen = "clipboard change: owner Some(\"/usr/bin/xclip\")";
  std::this_thread::sleep_for(300ms);
  const auto lines = log_.messages(core::log::Level::Debug);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), seen), lines.end());
  EXPECT_EQ(count_of("while paused"), "0");

  const std::shared_ptr<root::CoreRoot> kept = root();
  shut_down();
  EXPECT_TRUE(eventually([&] { return !kept->watcher_running; }));
}

}  // namespace
}  // namespace sv::os::x11
