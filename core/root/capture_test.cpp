/*
 * Drives clipboard capture through a running core and checks what it leaves in the database, the
 * event list, the log and the host services. Some tests await persist_captured_item directly.
 * Others spawn persist_capture_task with a shared guard on store_lock, as the watcher does, or go
 * through root_capture_steps: change_origin, ingest, then persist. Work that finishes in the
 * background is polled with eventually. The two Stuck classes hold a thread or an icon lookup
 * until the test releases them, so a test can look at the core while that work still hangs.
 */
#include "core/root/capture.h"

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"

namespace sv::core::root {
namespace {

using sv::testing::eventually;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives each test a started core, since SetUp runs before each test body. The helpers build the
// records and rows that the tests store.
class Persist : public test_support::RunningCore {
 protected:
  void SetUp() override { start(); }

  // Runs the coroutine to its end before returning, so a test can query the tables straight after
  // the call.
  Result<db::InsertOrBumpOutcome> persist(clipboard::CaptureRecord record,
                                          std::optional<db::ClipboardAppRow> app = std::nullopt) {
    return run(persist_captured_item(root(), std::move(record), std::move(app)));
  }

  // The result of plain_text_record is dereferenced unchecked, so `content` must be text that
  // yields a record. Without `app_id` the record names no source application.
  static clipboard::CaptureRecord text(std::string_view content,
                                       std::optional<std::string> app_id = {}) {
    clipboard::CaptureRecord record = *clipboard::plain_text_record(content);
    record.source_app_id = std::move(app_id);
    return record;
  }

  // Both time stamps come from one reading of the clock, so they are equal.
  static db::ClipboardAppRow app(std::string id) {
    db::ClipboardAppRow row;
    row.id = std::move(id);
    row.name = "editor";
    row.platform = db::Platform::Linux;
    row.created_at = time::now_utc();
    row.updated_at = row.created_at;
    return row;
  }

  // Inserts a visible group and returns its id: "work" gives "work-id", which the auto-group rules
  // and the checks on group_id then use.
  std::string group(std::string_view name) {
    const std::string id = std::string(name) + "-id";
    execute(
        "INSERT INTO clipboard_groups (id, name, icon, is_hidden, sort_order, created_at, "
        "updated_at) VALUES ('" +
        id + "', '" + std::string(name) +
        "', 'i', 0, 0, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
    return id;
  }

  // Reads the flag and clears it under the mutex. A second call therefore answers true only if a
  // row was inserted after the first one.
  bool new_item_noted() {
    std::lock_guard lock(core().cleanup.mutex);
    return std::exchange(core().cleanup.schedule.new_items, false);
  }
};

// The second copy must update the existing row, not insert another, and must give it a higher
// sync_seq.
TEST_F(Persist, ACopyAgainRefreshesTheItemAndOffersItToSyncAgain) {
  auto first = persist(text("hello"));
  ASSERT_TRUE(first.has_value()) << first.error().full();
  EXPECT_FALSE(first->deduplicated);
  EXPECT_TRUE(new_item_noted());
  const std::string first_seq = query_text("SELECT sync_seq FROM clipboard_items");

  // The same text with white space around it still counts as the same item.
  auto second = persist(text("  hello\n"));
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->deduplicated);
  EXPECT_EQ(second->id, first->id);
  // The call above cleared the flag, so false here means that the repeated copy did not report a
  // new row.
  EXPECT_FALSE(new_item_noted());
  // "1 2" reads as one row with a use_count of 2.
  EXPECT_EQ(query_text("SELECT COUNT(*) || ' ' || use_count FROM clipboard_items"), "1 2");
  // Compared as numbers, because as text "10" would sort before "9".
  EXPECT_GT(std::stoll(query_text("SELECT sync_seq FROM clipboard_items")), std::stoll(first_seq));

  const auto events = events_->events();
  ASSERT_EQ(events.size(), 2u);
  // events[0] belongs to the first copy. std::get throws if the second event is of another kind,
  // which fails the test too.
  const auto& upserted = std::get<core_event::ClipboardUpserted>(events[1]);
  EXPECT_EQ(upserted.id, first->id);
  EXPECT_TRUE(upserted.deduplicated);
}

TEST_F(Persist, RecordsTheSourceApplication) {
  auto stored = persist(text("from an app", "/usr/bin/editor"), app("/usr/bin/editor"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(query_text("SELECT source_app_id FROM clipboard_items"), "/usr/bin/editor");
  EXPECT_EQ(query_text("SELECT name FROM clipboard_apps"), "editor");
}

// The application row is optional to a capture: when its insert fails, the text is still stored,
// source_app_id becomes NULL although the record named an application, and one warning gives the
// id.
TEST_F(Persist, AnApplicationThatCannotBeRecordedLeavesTheItemWithoutOne) {
  // RAISE(ABORT) makes each insert into clipboard_apps fail while the other tables stay writable.
  execute(
      "CREATE TRIGGER refuse_apps BEFORE INSERT ON clipboard_apps "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  sv::testing::CapturedLog log;
  auto stored = persist(text("x", "/usr/bin/editor"), app("/usr/bin/editor"));
  ASSERT_TRUE(stored.has_value()) << stored.error().full();
  EXPECT_EQ(query_text("SELECT source_app_id IS NULL FROM clipboard_items"), "1");
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_THAT(log.warnings()[0],
              ::testing::StartsWith("clipboard source app upsert failed (/usr/bin/editor): "));
}

TEST_F(Persist, AutoGroupRulesGroupNewItemsButNeverMoveAGroupedOne) {
  const std::string work = group("work");
  const std::string other = group("other");
  // All three rules fit the application, so the outcome shows which one wins. "off" comes first
  // but is disabled, "first" fits once the capital E is normalised, and "second" fits letter for
  // letter but comes later. The item must land in "work-id".
  patch_settings(R"({"clipboard": {"autoGroupRules": [
      {"id": "off", "enabled": false, "groupId": ")" +
                 other + R"(", "appIds": ["/usr/bin/Editor"]},
      {"id": "first", "enabled": true, "groupId": ")" +
                 work + R"(", "appIds": ["/usr/bin/Editor"]},
      {"id": "second", "enabled": true, "groupId": ")" +
                 other + R"(", "appIds": ["/usr/bin/editor"]}
  ]}})");
  // Ids are compared in their normalised form.
  auto stored = persist(text("grouped", "/usr/bin/editor"), app("/usr/bin/editor"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(query_text("SELECT group_id FROM clipboard_items"), work);

  // Stands for a user who moved the item. The next copy fits rule "first" again, yet the group
  // must stay "other-id", because a rule fills in a group only where the item has none.
  execute("UPDATE clipboard_items SET group_id = '" + other + "'");
  ASSERT_TRUE(persist(text("grouped", "/usr/bin/editor")).has_value());
  EXPECT_EQ(query_text("SELECT group_id FROM clipboard_items"), other);
}

TEST_F(Persist, TheCopySoundFollowsTheSettingsWithTheVolumeLimited) {
  // The host records the sounds it is asked to play, so the test can tell silence from a sound.
  install_host_services(core(), host_);
  ASSERT_TRUE(persist(text("quiet")).has_value());
  EXPECT_THAT(host_->copy_sounds(), IsEmpty());

  // A volume of 250 must reach the host as 100.
  patch_settings(R"({"clipboard": {"feedback": {"copySound": true, "copySoundVolume": 250,
                     "copySoundTone": "chime"}}})");
  ASSERT_TRUE(persist(text("loud")).has_value());
  EXPECT_TRUE(eventually([&] { return !host_->copy_sounds().empty(); }));
  EXPECT_THAT(host_->copy_sounds(),
              ElementsAre(MemoryHostServices::CopySound{settings::CopySoundTone::Chime, 100}));
}

// Blocking work that holds its thread until the test lets it go, as a read
// of a file that never answers would.
class StuckBlockingWork {
 public:
  // Starts `count` coroutines, each of which hands one job to the runtime's blocking threads and
  // awaits it. The constructor does not wait for the jobs to begin; callers poll waiting() for
  // that.
  StuckBlockingWork(runtime::RuntimeHandle runtime, int count) {
    for (int i = 0; i < count; ++i) {
      auto hold = [this, released = released_]() -> Result<void> {
        // Counted before the wait, so waiting() == 4 means that four jobs have each taken a
        // thread.
        ++waiting_;
        released.wait();
        return {};
      };
      // The runtime and the job are parameters, not captures: parameters live in the coroutine's
      // frame, while captures would die with this closure at the end of the loop pass, before the
      // coroutine is done.
      auto body = [](runtime::RuntimeHandle on,
                     decltype(hold) work) -> asio::awaitable<Result<void>> {
        co_return co_await on.spawn_blocking(std::move(work));
      };
      holds_.push_back(runtime.spawn(body(runtime, std::move(hold))));
    }
  }
  // Releases first and joins after; the other way round would wait for ever. The join is needed
  // because the jobs use waiting_, which must outlive them.
  ~StuckBlockingWork() {
    release_.set_value();
    for (auto& hold : holds_) (void)hold.wait();
  }
  [[nodiscard]] int waiting() const { return waiting_.load(); }

 private:
  std::promise<void> release_;
  // Built from release_, so it must stay declared after it. Each job waits on its own copy of the
  // shared future.
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<int> waiting_{0};
  std::vector<runtime::JoinHandle<void>> holds_;
};

// Shows that storing a capture needs none of the threads meant for blocking work. The proof rests
// on kBlockingThreads matching the number of such threads in the runtime: with more of them, one
// would stay free for the store.
TEST_F(Persist, ACaptureIsStoredWhileBlockingWorkHoldsEveryBlockingThread) {
  constexpr int kBlockingThreads = 4;
  auto stuck = std::make_unique<StuckBlockingWork>(runtime(), kBlockingThreads);
  ASSERT_TRUE(eventually([&] { return stuck->waiting() == kBlockingThreads; }));

  auto take_shared = [](std::shared_ptr<CoreRoot> on)
      -> asio::awaitable<Result<runtime::AsyncRwLock::SharedGuard>> {
    co_return co_await on->store_lock.lock_shared();
  };
  // The shared guard is taken before the task is spawned and moved into it, so the task owns the
  // lock from its start.
  auto guard = run(take_shared(root()));
  ASSERT_TRUE(guard.has_value());
  auto task = runtime().spawn(persist_capture_task(root(), text("stored anyway"), std::nullopt,
                                                   std::move(*guard), nullptr));
  // The row must appear while all four jobs still hang, so `stuck` may be reset only after this
  // check.
  EXPECT_TRUE(
      eventually([&] { return query_text("SELECT COUNT(*) FROM clipboard_items") == "1"; }));
  stuck.reset();
  EXPECT_TRUE(task.wait().has_value());
}

TEST_F(Persist, TheWatchersTaskKeepsTheStoreLockUntilItEnds) {
  auto take_shared = [](std::shared_ptr<CoreRoot> on)
      -> asio::awaitable<Result<runtime::AsyncRwLock::SharedGuard>> {
    co_return co_await on->store_lock.lock_shared();
  };
  auto guard = run(take_shared(root()));
  ASSERT_TRUE(guard.has_value());
  auto task = runtime().spawn(
      persist_capture_task(root(), text("held"), std::nullopt, std::move(*guard), nullptr));
  // Waiting for the task first matters: until it ends, its shared guard may still keep the
  // exclusive side out.
  ASSERT_TRUE(task.wait().has_value());
  // The exclusive side is free again once the task has ended.
  auto take_exclusive = [](std::shared_ptr<CoreRoot> on) -> asio::awaitable<Result<void>> {
    auto exclusive = co_await on->store_lock.lock_exclusive();
    co_return Result<void>{};
  };
  // Would not return if the task had left its shared guard behind.
  EXPECT_TRUE(run(take_exclusive(root())).has_value());
  EXPECT_EQ(query_text("SELECT content FROM clipboard_items"), "held");
}

TEST_F(Persist, AFailedStoreIsLoggedByTheWatchersTask) {
  execute(
      "CREATE TRIGGER refuse_items BEFORE INSERT ON clipboard_items "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  sv::testing::CapturedLog log;
  auto take_shared = [](std::shared_ptr<CoreRoot> on)
      -> asio::awaitable<Result<runtime::AsyncRwLock::SharedGuard>> {
    co_return co_await on->store_lock.lock_shared();
  };
  auto guard = run(take_shared(root()));
  // The task itself succeeds although the insert was refused: the failure goes to the log as one
  // error, and no event is sent.
  ASSERT_TRUE(
      run(persist_capture_task(root(), text("refused"), std::nullopt, std::move(*guard), nullptr)));
  const auto errors = log.messages(log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("clipboard watcher: persist failed: "));
  EXPECT_THAT(events_->names(), IsEmpty());
}

// The watcher reads the next change while a copy still waits to be
// captured: each copy is stored with the application it came from.
TEST_F(Persist, ACopyKeepsItsApplicationWhenTheNextChangeIsReadFirst) {
  const AppInfo editor{"/usr/bin/editor", "editor", "/usr/bin/editor", db::Platform::Linux};
  const AppInfo terminal{"/usr/bin/terminal", "terminal", "/usr/bin/terminal", db::Platform::Linux};
  const auto steps = root_capture_steps(root());
  host_->set_foreground_app(editor);
  // The origin is read while the editor is in front and kept by the test. Reading it only when the
  // copy is persisted would name the terminal for both copies.
  const clipboard::ChangeOrigin first = steps->change_origin();
  host_->set_foreground_app(terminal);
  const clipboard::ChangeOrigin second = steps->change_origin();
  for (const auto& [copied, origin] :
       {std::pair{"from the editor", first}, std::pair{"from the terminal", second}}) {
    auto pending = steps->ingest(
        clipboard::ClipboardSnapshot{clipboard::TextSnapshot{copied, std::nullopt, std::nullopt}},
        steps->settings());
    // The answer has two layers, and both must hold a value before the double dereference below.
    ASSERT_TRUE(pending && *pending);
    steps->persist(std::move(**pending), origin);
  }
  // persist only starts the store, so the rows are polled for. The inner ORDER BY fixes the order
  // of the joined text, whichever store ends first.
  EXPECT_TRUE(sv::testing::eventually([&] {
    return query_text(
               "SELECT group_concat(content || ' ' || source_app_id, ', ') FROM (SELECT "
               "content, source_app_id FROM clipboard_items ORDER BY content)") ==
           "from the editor /usr/bin/editor, from the terminal /usr/bin/terminal";
  }));
}

// The desktop of MemoryHostServices whose icon lookup waits until released,
// as one that reads a stuck file would.
class StuckIconHost final : public HostServices {
 public:
  // Passes each call on to the inner host; app_icon_png alone waits first.
  explicit StuckIconHost(std::shared_ptr<MemoryHostServices> inner) : inner_(std::move(inner)) {}
  // May be called once: a promise throws when its value is set a second time.
  void release() { released_.set_value(); }

  std::optional<AppInfo> foreground_app() override { return inner_->foreground_app(); }
  std::optional<AppInfo> source_app_for_path(
      const std::optional<std::filesystem::path>& path) override {
    return inner_->source_app_for_path(path);
  }
  std::optional<std::filesystem::path> clipboard_owner_path() override {
    return inner_->clipboard_owner_path();
  }
  bool is_process_running(std::string_view name) override {
    return inner_->is_process_running(name);
  }
  std::vector<AppInfo> running_apps() override { return inner_->running_apps(); }
  Result<AppInfo> app_for_executable(std::string_view path) override {
    return inner_->app_for_executable(path);
  }
  std::optional<AppInfo> app_for_id(std::string_view id) override { return inner_->app_for_id(id); }
  std::optional<std::string> app_icon_png(const std::filesystem::path& path) override {
    // Once released, the shared future stays ready, so later lookups pass without waiting.
    release_seen_.wait();
    return inner_->app_icon_png(path);
  }
  Result<void> open_with_platform(std::string_view target) override {
    return inner_->open_with_platform(target);
  }
  void play_copy_sound(settings::CopySoundTone tone, std::uint8_t volume) override {
    inner_->play_copy_sound(tone, volume);
  }

 private:
  std::shared_ptr<MemoryHostServices> inner_;
  std::promise<void> released_;
  // Taken from released_, which must therefore be declared first.
  std::shared_future<void> release_seen_ = released_.get_future().share();
};

// The icon of an application seen for the first time is looked up off the
// watcher's thread: a lookup that hangs holds up neither this change nor the
// next one.
TEST_F(Persist, TheWatcherDoesNotWaitForTheIconOfANewApplication) {
  const AppInfo editor{"/usr/bin/editor", "editor", "/usr/bin/editor", db::Platform::Linux};
  host_->set_foreground_app(editor);
  auto stuck = std::make_shared<StuckIconHost>(host_);
  install_host_services(core(), stuck);
  const auto steps = root_capture_steps(root());
  // Both passes run while the icon lookup is held. If a step waited for the icon, the loop would
  // hang in its first pass and never reach release().
  for (const std::string_view copied : {"first", "second"}) {
    const clipboard::ChangeOrigin origin = steps->change_origin();
    // The id of the application is known before its icon is.
    ASSERT_EQ(origin.app_id, editor.id);
    auto pending = steps->ingest(clipboard::ClipboardSnapshot{clipboard::TextSnapshot{
                                     std::string(copied), std::nullopt, std::nullopt}},
                                 steps->settings());
    ASSERT_TRUE(pending && *pending);
    steps->persist(std::move(**pending), origin);
  }
  stuck->release();
  EXPECT_TRUE(sv::testing::eventually([&] {
    return query_text("SELECT count(*) FROM clipboard_items WHERE source_app_id = '" + editor.id +
                      "'") == "2";
  }));
}

// A change whose store is still under way when the quit begins (the icon
// lookup of its new application holds it up) is stored before the pool
// closes, and no change is read once the shutdown has begun.
TEST_F(Persist, TheShutdownStoresAChangeAlreadyRead) {
  const AppInfo editor{"/usr/bin/editor", "editor", "/usr/bin/editor", db::Platform::Linux};
  host_->set_foreground_app(editor);
  auto stuck = std::make_shared<StuckIconHost>(host_);
  install_host_services(core(), stuck);
  const auto steps = root_capture_steps(root());
  // Takes the flight that keeps the shutdown waiting. It is moved into the pending change below,
  // so it lasts as long as the store does.
  auto change = steps->begin_change();
  ASSERT_TRUE(change);
  const clipboard::ChangeOrigin origin = steps->change_origin();
  auto pending = steps->ingest(
      clipboard::ClipboardSnapshot{clipboard::TextSnapshot{"copied before quit", {}, {}}},
      steps->settings());
  ASSERT_TRUE(pending && *pending);
  (*pending)->change = std::move(change);
  steps->persist(std::move(**pending), origin);

  sv::testing::CapturedLog log;
  // Runs on a thread of its own, because the shutdown blocks until the change has landed, and that
  // needs the release() below.
  auto quit = std::async(std::launch::async, [this] { shut_down(); });
  // A null answer shows that the shutdown has closed the count. Flights handed out by earlier
  // polls are dropped at once, so they do not hold it up. Releasing the icon before this point
  // could let the store finish before the quit began, and the test would prove nothing.
  ASSERT_TRUE(eventually([&] { return steps->begin_change() == nullptr; }));
  stuck->release();
  quit.get();
  EXPECT_EQ(query_text("SELECT content FROM clipboard_items"), "copied before quit");
  // No warning and no error: the store ended without a failure being reported during the quit.
  EXPECT_THAT(log.warnings(), IsEmpty());
  EXPECT_THAT(log.messages(log::Level::Error), IsEmpty());
}

}  // namespace
}  // namespace sv::core::root
