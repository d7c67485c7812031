/*
 * Drives CaptureHandler against an in-memory clipboard, mostly by calling handle_change directly
 * on the test thread, so that timing and order are scripted; two tests start the real watcher
 * thread. A test sets the clipboard content and then bumps the change count. The handler reads
 * through a backend that can fail or run a hook, and what passes ingest and the write-back and
 * duplicate tests ends up in a list that the test compares. The fakes share one clipboard and one
 * count, so content must be set before the count moves.
 */
#include "core/clipboard/watcher.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/memory_backend.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

using namespace std::chrono_literals;

// A change source whose count moves only through bump(), so the handler sees just the changes a
// test scripts.
class FakeChanges final : public ClipboardChangeCounter {
 public:
  // Stands for either platform behaviour: false makes the handler settle a change, true makes it
  // capture each change as read.
  bool whole = false;
  // Counts the waits and is also the index into during_waits, so setting it to 0 replays the hooks
  // from the first one.
  std::atomic<int> waits{0};
  // Run at the start of each wait, in order: what happens on the clipboard
  // while the watcher waits. A wait after the last one times out.
  std::vector<std::function<void()>> during_waits;

  void bump() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  std::uint32_t change_count() override {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout,
                                std::stop_token stop) override {
    const auto wait = static_cast<std::size_t>(waits++);
    // The hook runs before the mutex is taken, because hooks call bump(), which locks the same
    // mutex and would deadlock.
    if (wait < during_waits.size()) during_waits[wait]();
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a bump made by the hook ends the wait at once.
    // Without one, the wait lasts until the timeout or a stop request.
    changed_.wait_for(lock, stop, timeout, [&] { return count_ != seen; });
    return count_;
  }
  bool changes_are_whole() const override { return whole; }

 private:
  std::mutex mutex_;
  // The _any variant is needed because only its wait_for accepts a stop token.
  std::condition_variable_any changed_;
  std::uint32_t count_ = 0;
};

// A memory backend that counts its uses and can fail or run a hook first.
class ScriptedBackend final : public ClipboardBackend {
 public:
  explicit ScriptedBackend(std::shared_ptr<MemoryClipboard> clipboard) : inner_(clipboard) {}

  // Counts has(), read_text() and source_marked_secret(); the other reads pass through uncounted.
  // Zero therefore shows that the handler did not even ask for the formats or the secret mark.
  int uses = 0;
  int text_reads = 0;
  // How many of the next read_text() calls fail; each failure takes one off.
  int failures_left = 0;
  Error failure{"clipboard is busy"};
  // Runs at the start of each read_text(), before the failure is decided and before the content is
  // fetched, so a copy made here is already what that read returns.
  std::function<void()> on_read;
  std::optional<std::uint64_t> read_limit;

  bool has(const ClipboardFormat& format) override {
    ++uses;
    return inner_.has(format);
  }
  Result<std::string> read_text() override {
    // Counted before use() can fail, so failed attempts are included.
    ++text_reads;
    if (auto failed = use()) return fail(*failed);
    return inner_.read_text();
  }
  Result<std::string> read_html() override { return inner_.read_html(); }
  Result<std::string> read_rtf() override { return inner_.read_rtf(); }
  Result<std::vector<std::string>> read_files() override { return inner_.read_files(); }
  Result<std::string> read_png() override { return inner_.read_png(); }
  Result<ClipboardImage> read_image() override { return inner_.read_image(); }
  Result<void> write_text(std::string_view text) override { return inner_.write_text(text); }
  Result<void> write_contents(const std::vector<ClipboardContent>& contents) override {
    return inner_.write_contents(contents);
  }
  Result<void> write_files(const std::vector<std::string>& paths) override {
    return inner_.write_files(paths);
  }
  Result<void> write_png(std::string_view png) override { return inner_.write_png(png); }
  Result<bool> source_marked_secret() override {
    ++uses;
    return inner_.source_marked_secret();
  }
  // Only recorded for the test to compare; the inner backend is not given the limit.
  void set_read_limit(std::uint64_t max_bytes) override { read_limit = max_bytes; }

 private:
  std::optional<Error> use() {
    ++uses;
    if (on_read) on_read();
    if (failures_left > 0) {
      --failures_left;
      return failure;
    }
    return std::nullopt;
  }
  MemoryClipboardBackend inner_;
};

// Plays the core with plain data, except that ingest builds records with the real ingest_snapshot,
// so hashes and trimming are those of the product.
class FakeSteps final : public CaptureSteps {
 public:
  explicit FakeSteps(std::filesystem::path images_dir) : images_dir_(std::move(images_dir)) {}

  // Atomic because the thread tests read it while the watcher thread may set it.
  std::atomic<bool> running{false};
  std::atomic<bool> accepting{true};
  ChangeOrigin source;
  settings::Settings current;
  // A multiset, since the same hash can be expected more than once and each entry answers for one
  // change.
  std::multiset<std::string> written_back;
  std::vector<CaptureRecord> persisted;
  std::optional<Error> ingest_error;

  void set_watcher_running(bool value) override { running = value; }
  // Only null or not null matters to the handler; the pointed-to value is not used.
  ChangeHold begin_change() override { return accepting ? std::make_shared<bool>(true) : nullptr; }
  ChangeOrigin change_origin() override { return source; }
  settings::Settings settings() override { return current; }
  Result<std::optional<PendingCapture>> ingest(const ClipboardSnapshot& snapshot,
                                               const settings::Settings& settings) override {
    if (ingest_error) return fail(*ingest_error);
    SV_TRY(auto record, ingest_snapshot(images_dir_, snapshot, settings.clipboard.capture, false,
                                        false, settings::CompiledRules{}));
    if (!record) return std::nullopt;
    // There is no store lock here, so the lease stays null.
    return PendingCapture{std::move(*record), nullptr, nullptr};
  }
  bool consume_written_back(const std::string& hash) override {
    const auto found = written_back.find(hash);
    if (found == written_back.end()) return false;
    // Erasing by iterator removes one entry; erasing by hash would remove all equal ones.
    written_back.erase(found);
    return true;
  }
  bool is_companion_change(const ChangeOrigin&) override { return false; }
  void persist(PendingCapture capture, const ChangeOrigin&) override {
    // Only the record is kept; the rest of the capture is released when this call ends.
    persisted.push_back(std::move(capture.record));
  }

 private:
  std::filesystem::path images_dir_;
};

// Two retry delays mean at most three reads per change. The one hour window is longer than a test
// takes, so equal content counts as a duplicate unless a test sets its own window or handler.
WatcherTimings quick_timings() {
  WatcherTimings timings;
  timings.settle_interval = 1ms;
  timings.read_retry_delays = {1ms, 1ms};
  timings.duplicate_window = 1h;
  timings.poll_interval = 5ms;
  return timings;
}

// The order of the members matters: the backend needs the clipboard, the steps need the directory,
// and the handler refers to the backend, changes and steps. The handler has its own copy of the
// timings, so a test that alters `timings` must build another handler.
class WatcherTest : public ::testing::Test {
 protected:
  void copy(std::string text) {
    MemoryClipboardRecord record;
    record.text = std::move(text);
    // The content goes in before the count moves; the other way round, a handler could read the
    // old content under the new count.
    clipboard->set(std::move(record));
    changes.bump();
  }
  std::vector<std::string> persisted_texts() const {
    std::vector<std::string> texts;
    for (const auto& record : steps.persisted) texts.push_back(record.content);
    return texts;
  }

  sv::testing::TempDir dir;
  std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
  ScriptedBackend backend{clipboard};
  FakeChanges changes;
  FakeSteps steps{dir.path()};
  WatcherTimings timings = quick_timings();
  CaptureHandler handler{backend, changes, steps, timings};
};

TEST_F(WatcherTest, CapturesEachChangeOnceAndDropsDuplicatesWithinTheWindow) {
  copy("first");
  handler.handle_change({});
  // A repeated notification for the same change count is ignored.
  handler.handle_change({});
  // This copy has a new count, so it gets past the sequence filter and is dropped by its hash.
  copy("first");
  handler.handle_change({});
  copy("second");
  handler.handle_change({});
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(WatcherTest, ReadsAreLimitedByTheCaptureSettings) {
  steps.current.clipboard.capture.max_text_mb = 3;
  steps.current.clipboard.capture.max_image_mb = 5;
  copy("sized");
  handler.handle_change({});
  // The larger limit wins: 5 MiB, which is 5242880 bytes.
  EXPECT_EQ(backend.read_limit, max_clipboard_read_bytes(steps.current.clipboard.capture));
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"sized"}));
}

TEST_F(WatcherTest, SameContentAfterTheWindowIsHandedToPersistAgain) {
  // With a window of 0 ms the second copy falls outside it, however soon it follows.
  CaptureHandler quick{backend, changes, steps, [&] {
                         auto t = timings;
                         t.duplicate_window = 0ms;
                         return t;
                       }()};
  copy("again");
  quick.handle_change({});
  copy("again");
  quick.handle_change({});
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"again", "again"}));
}

TEST_F(WatcherTest, AWrittenBackItemIsDroppedOnceAndItsEntryConsumed) {
  // The guard matches by content hash alone, so the entry must equal the hash ingest gives to the
  // copied text.
  steps.written_back.insert(content_hash(db::ClipboardKind::Text, "pasted"));
  copy("pasted");
  handler.handle_change({});
  EXPECT_TRUE(steps.persisted.empty());
  EXPECT_TRUE(steps.written_back.empty());
  // The user copies the same text later: captured.
  CaptureHandler fresh{backend, changes, steps, timings};
  // The new handler remembers no last hash, so the duplicate window cannot decide this case; only
  // the used-up guard entry does.
  copy("pasted");
  fresh.handle_change({});
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"pasted"}));
}

TEST_F(WatcherTest, ACopyFromAnExcludedApplicationIsNeverRead) {
  // The two ids differ only in letter case and must still match.
  steps.current.clipboard.filters.excluded_app_ids = {"/usr/bin/KeePassXC"};
  steps.source.app_id = "/usr/bin/keepassxc";
  copy("secret");
  handler.handle_change({});
  // The exclusion is decided from the change's origin, before the backend is touched.
  EXPECT_EQ(backend.uses, 0);
  EXPECT_TRUE(steps.persisted.empty());
}

TEST_F(WatcherTest, AChangeDuringAPauseIsNotCapturedAfterThePause) {
  steps.accepting = false;
  copy("while paused");
  handler.handle_change({});
  EXPECT_EQ(backend.uses, 0);
  steps.accepting = true;
  // "while paused" is still on the clipboard, but its count was marked as handled during the
  // pause, so resuming does not pick it up.
  handler.handle_change({});
  EXPECT_TRUE(steps.persisted.empty());
  copy("after");
  handler.handle_change({});
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"after"}));
}

TEST_F(WatcherTest, ReadFailuresAreRetriedThenReported) {
  // Two failures use up both retry delays, and the third read succeeds.
  backend.failures_left = 2;
  copy("busy");
  handler.handle_change({});
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"busy"}));

  sv::testing::CapturedLog log;
  // Now the first read and both retries fail, so the change is given up with one warning.
  backend.failures_left = 3;
  copy("still busy");
  handler.handle_change({});
  // The one item is still "busy" from the first half.
  EXPECT_EQ(steps.persisted.size(), 1u);
  EXPECT_EQ(log.warnings(),
            (std::vector<std::string>{"clipboard watcher: read failed: clipboard is busy"}));
}

TEST_F(WatcherTest, AReadThatCannotSucceedOrWasOvertakenIsNotRetried) {
  // The limits of 4 and 100 give 100 MiB, so the messages carry 104857600 bytes.
  const std::uint64_t limit = max_clipboard_read_bytes(steps.current.clipboard.capture);
  const std::string limit_text = std::to_string(limit);
  struct Case {
    Error error;
    // Whether the count moves during the read, as it does when someone else copies meanwhile.
    bool overtaken;
    std::vector<std::string> warnings;
  };
  const std::string given_up = "clipboard watcher: read given up, not retried (read limit " +
                               limit_text +
                               " bytes, from the capture limits maxTextMb 4 and maxImageMb 100): ";
  const Case cases[] = {
      {read_limit_error(limit),
       false,
       {given_up + "the clipboard content is larger than the read limit of " + limit_text +
        " bytes"}},
      {read_deadline_error(10s).context("failed to read html"),
       false,
       {given_up +
        "failed to read html: the clipboard owner did not finish sending within the read's "
        "limit of 10000 ms"}},
      // A newer change came during the read: it is read next, not this one.
      {Error("the clipboard changed owner during the read"), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.full());
    sv::testing::CapturedLog log;
    backend.failure = c.error;
    // Far more failures than there are retries, so a single read can only mean that the handler
    // chose not to try again.
    backend.failures_left = 100;
    backend.text_reads = 0;
    // Assigned in each case, so that a hook from an earlier case does not linger. The bump moves
    // the count but leaves the content alone.
    backend.on_read = c.overtaken ? std::function<void()>([&] { changes.bump(); }) : nullptr;
    copy("too much");
    handler.handle_change({});
    EXPECT_EQ(backend.text_reads, 1);
    EXPECT_TRUE(steps.persisted.empty());
    EXPECT_EQ(log.warnings(), c.warnings);
  }
}

TEST_F(WatcherTest, ASnapshotThatWentStaleDuringTheReadIsDroppedAndTheNextChangeCaptured) {
  backend.on_read = [&] {
    backend.on_read = nullptr;
    copy("newer");
  };
  copy("older");
  // The count goes from 1 to 2 inside the read. The snapshot is dropped although it may already
  // hold "newer", since it cannot be tied to one change.
  handler.handle_change({});
  EXPECT_TRUE(steps.persisted.empty());
  // Reads again under count 2, which now holds still.
  handler.handle_change({});
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"newer"}));
}

TEST_F(WatcherTest, WholeChangesAreReadAsTheyComeAndOnesReplacedUnreadAreLogged) {
  const std::string before_read =
      "clipboard watcher: 2 clipboard changes were replaced by a newer one before it could be "
      "read; not captured";
  const std::string during_read =
      "clipboard watcher: 1 clipboard change was replaced by a newer one while it was read; not "
      "captured";
  struct Case {
    bool whole;
    bool settles;
    std::vector<std::string> notes;
  };
  // Changes that come in parts (one per format written) settle and coalesce
  // without a word; whole ones are never waited for, and each one lost is told.
  for (const Case& c : {Case{false, true, {}}, Case{true, false, {before_read, during_read}}}) {
    SCOPED_TRACE(c.whole);
    steps.persisted.clear();
    changes.whole = c.whole;
    CaptureHandler fresh{backend, changes, steps, timings};
    sv::testing::CapturedLog log;
    copy("first");
    fresh.handle_change({});
    copy("replaced");
    copy("also replaced");
    copy("third");
    // Reset so that only the waits of the next call are counted.
    changes.waits = 0;
    // The count has moved by three since "first", but only "third" can still be read, so a handler
    // of whole changes reports 2 replaced.
    fresh.handle_change({});
    EXPECT_EQ(changes.waits > 0, c.settles);
    backend.on_read = [&] {
      backend.on_read = nullptr;
      copy("newest");
    };
    copy("read when replaced");
    // The hook replaces the content in mid-read: this call captures nothing and, for whole
    // changes, notes 1 replaced. The call after it captures "newest".
    fresh.handle_change({});
    fresh.handle_change({});
    EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"first", "third", "newest"}));
    EXPECT_EQ(log.messages(log::Level::Info), c.notes);
  }
}

TEST_F(WatcherTest, CopiesThatComeWhileOneSettlesAreEachCapturedAndStepsOfOneCopyMerged) {
  const auto text = [](std::string plain, std::optional<std::string> html = std::nullopt) {
    MemoryClipboardRecord record;
    record.text = std::move(plain);
    record.html = std::move(html);
    return record;
  };
  struct Case {
    std::string name;
    // The first change, then one change during each settle wait.
    std::vector<MemoryClipboardRecord> changes;
    // The content of each item handed to persist, in order (an HTML copy
    // is stored as its HTML).
    std::vector<std::string> persisted;
  };
  const Case cases[] = {
      {"distinct copies in quick succession",
       {text("one"), text("two"), text("three")},
       {"one", "two", "three"}},
      {"one copy written in steps", {text("page"), text("page", "<b>page</b>")}, {"<b>page</b>"}},
      {"a copy in steps, then another",
       {text("a"), text("a", "<i>a</i>"), text("b")},
       {"<i>a</i>", "b"}},
      {"a copy, then the clipboard emptied", {text("kept"), MemoryClipboardRecord{}}, {"kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps.persisted.clear();
    CaptureHandler fresh{backend, changes, steps, timings};
    // Waits and hooks are reset together, or the hooks would be indexed from where the previous
    // case stopped.
    changes.waits = 0;
    changes.during_waits.clear();
    // Starts at 1 because the first change is placed before the handler runs; each later one
    // arrives in its own settle wait.
    for (std::size_t i = 1; i < c.changes.size(); ++i) {
      // Each hook owns its record, as it runs after this loop has ended.
      changes.during_waits.push_back([&, record = c.changes[i]] {
        clipboard->set(record);
        changes.bump();
      });
    }
    clipboard->set(c.changes.front());
    changes.bump();
    // One call covers the whole sequence. With "a", "a" plus HTML, then "b", the HTML step takes
    // the place of the held "a" and is captured before "b", which settles in turn. An emptied
    // clipboard offers nothing to take, so the held "kept" is still captured.
    fresh.handle_change({});
    EXPECT_EQ(persisted_texts(), c.persisted);
  }
}

TEST_F(WatcherTest, ACopyThatKeepsGrowingIsCapturedAfterTheSettleRounds) {
  // Set before `fresh` is built, which copies the timings.
  timings.settle_rounds = 2;
  CaptureHandler fresh{backend, changes, steps, timings};
  // One step more than the rounds allow, to show that the waiting is bounded.
  for (const char* html : {"<p>1</p>", "<p>2</p>", "<p>3</p>"}) {
    // The pointer is captured by value because the loop variable is gone when the hook runs.
    changes.during_waits.push_back([&, html] {
      MemoryClipboardRecord record;
      // The plain text stays the same, which lets each change pass as a further step of one copy.
      record.text = "growing";
      record.html = html;
      clipboard->set(std::move(record));
      changes.bump();
    });
  }
  copy("growing");
  fresh.handle_change({});
  // Held for two rounds, not for the third step.
  EXPECT_EQ(persisted_texts(), (std::vector<std::string>{"<p>2</p>"}));
}

TEST_F(WatcherTest, AnIngestFailureIsLoggedAndNothingPersisted) {
  sv::testing::CapturedLog log;
  // The read succeeds and the failure comes from ingest, so the warning names building the item,
  // not reading.
  steps.ingest_error = Error("disk full");
  copy("lost");
  handler.handle_change({});
  EXPECT_TRUE(steps.persisted.empty());
  EXPECT_EQ(log.warnings(),
            (std::vector<std::string>{"clipboard watcher: build item failed: disk full"}));
}

TEST(ClipboardWatcherThread, RunsUntilStoppedAndReportsRunning) {
  sv::testing::TempDir dir;
  auto steps = std::make_shared<FakeSteps>(dir.path());
  auto clipboard = std::make_shared<MemoryClipboard>();
  // Runs on the watcher thread. Capturing locals by reference works because
  // start_clipboard_watcher waits for the start message, which follows the creation of the
  // devices.
  auto make_devices = [&]() -> Result<WatcherDevices> {
    return WatcherDevices{std::make_unique<MemoryClipboardBackend>(clipboard),
                          std::make_unique<FakeChanges>()};
  };
  sv::testing::CapturedLog log;
  auto watcher = start_clipboard_watcher(make_devices, steps, quick_timings());
  ASSERT_TRUE(watcher) << watcher.error().full();
  // Already true when the start call returns, with no need to wait or poll.
  EXPECT_TRUE(steps->running);
  (*watcher)->stop_source().request_stop();
  (*watcher)->stop_and_join();
  // Checked after the join, when the thread has ended and can no longer change the flag or add to
  // the log.
  EXPECT_FALSE(steps->running);
  EXPECT_EQ(log.messages(core::log::Level::Info),
            (std::vector<std::string>{"clipboard watcher started", "clipboard watcher stopped"}));
}

TEST(ClipboardWatcherThread, ADeviceFailureIsTheStartError) {
  // The path is never used, since the start fails before there is anything to ingest.
  auto steps = std::make_shared<FakeSteps>("unused");
  // The devices are made on the watcher thread, under the name its crashes
  // are recorded by (as far as the system keeps it).
  std::string thread_name;
  auto failing = [&thread_name]() -> Result<WatcherDevices> {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Written on the watcher thread and read here only after the start call has returned its
    // error.
    thread_name = name;
    return fail("no display");
  };
  auto watcher = start_clipboard_watcher(failing, steps, quick_timings());
  ASSERT_FALSE(watcher);
  EXPECT_EQ(watcher.error().full(), "the clipboard watcher did not start: no display");
  // A failed start must not leave the watcher reported as running.
  EXPECT_FALSE(steps->running);
#ifdef _WIN32
  EXPECT_EQ(thread_name, "clipboard-watcher");
#else
  // Linux keeps the first 15 bytes of a thread's name.
  EXPECT_EQ(thread_name, "clipboard-watch");
#endif
}

TEST(MaxClipboardReadBytes, TakesTheLargerLimitWithACeiling) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    std::uint32_t text_mb, image_mb;
    std::uint64_t expected;
  };
  // A limit of 0 does not count as the smaller number: 0 and 100 give the 256 MiB ceiling, not 100
  // MiB. A large limit is capped too, so 4096 also gives 256 MiB.
  for (const Case& c : {Case{4, 100, 100 * kMiB}, Case{8, 1, 8 * kMiB}, Case{0, 100, 256 * kMiB},
                        Case{4, 0, 256 * kMiB}, Case{4, 4096, 256 * kMiB}}) {
    settings::Capture capture;
    capture.max_text_mb = c.text_mb;
    capture.max_image_mb = c.image_mb;
    EXPECT_EQ(max_clipboard_read_bytes(capture), c.expected) << c.text_mb << " " << c.image_mb;
  }
}

}  // namespace
}  // namespace sv::core::clipboard
