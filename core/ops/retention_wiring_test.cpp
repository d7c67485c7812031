/*
 * Exercises deleting, clean-up, compaction and moving the data directory on a running core,
 * checking that rows, image files, events, log and status agree afterwards. The shared fixture
 * reads the database and the recorded events directly, so outcomes are checked apart from what the
 * tasks report. Most tests run without the background clean-up worker and call the task
 * themselves; the one that keeps it has to wait for events. Events pile up over a test, so a test
 * clears them before checking a later step that sends the same kind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/clipboard/image_files.h"
#include "core/clipboard/ingest.h"
#include "core/fs/path_text.h"
#include "core/ops/cleanup.h"
#include "core/ops/delete.h"
#include "core/ops/items.h"
#include "core/ops/storage.h"
#include "core/root/insert_or_bump.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/platform_skips.h"
#include "core/paths/app_paths.h"

namespace sv::core::ops {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Wiring : public root::test_support::RunningCore {
 protected:
  // Waits up to 10 s for an event that satisfies `wanted`.
  bool wait_for_event(const std::function<bool(const root::CoreEvent&)>& wanted) {
    // Polls every 10 ms and scans the recorded events from the start each time. An event sent
    // before the call therefore satisfies it too, so clear the events first when waiting for a
    // second one of the same kind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const root::CoreEvent& event : events_->events()) {
        if (wanted(event)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Matches the exact number removed, so a clean-up that took too many or too few does not count.
  static bool cleaned(const root::CoreEvent& event, std::uint64_t removed) {
    const auto* cleaned = std::get_if<root::core_event::ClipboardCleaned>(&event);
    return cleaned != nullptr && cleaned->removed == removed;
  }
  // One entry per announcement in the order sent, so a test sees both how often a removal was
  // announced and how large each was.
  std::vector<std::uint64_t> cleaned_counts() const {
    std::vector<std::uint64_t> counts;
    for (const root::CoreEvent& event : events_->events()) {
      if (const auto* cleaned = std::get_if<root::core_event::ClipboardCleaned>(&event)) {
        counts.push_back(cleaned->removed);
      }
    }
    return counts;
  }

  int item_count() const { return std::stoi(query_text("SELECT COUNT(*) FROM clipboard_items")); }
  // Works from the item record in hand and not from the database, so the path can still be checked
  // after the row is deleted.
  fs::path origin_of(const db::ClipboardItem& image) {
    return clipboard::origin_image_path(core().clipboard_images_dir.get(), image.content);
  }
  // Resolved anew on each call, so it follows a move of the data directory.
  fs::path data_dir() const { return *paths::resolve_data_dir(paths_); }
};

// Deleting and clearing.

class Deletes : public Wiring {};

TEST_F(Deletes, AnImageFileGoesWithTheLastItemThatUsesIt) {
  start();
  const auto first = insert_image(2, 2);
  const auto second = insert_image(2, 2);  // the same picture, so the same file
  ASSERT_EQ(first.content, second.content);

  ASSERT_TRUE(run(ops_delete_item_task(root(), first.id)));
  // The second row still refers to the same file, so the first delete must leave it; only the next
  // one may take it away.
  EXPECT_TRUE(fs::exists(origin_of(first)));
  ASSERT_TRUE(run(ops_delete_item_task(root(), second.id)));
  EXPECT_FALSE(fs::exists(origin_of(second)));
  // Deleting an unknown id succeeds, so a repeated delete is harmless to the caller.
  EXPECT_TRUE(run(ops_delete_item_task(root(), "no-such-item")));
  EXPECT_EQ(item_count(), 0);
  EXPECT_TRUE(events_->events().empty());  // single and selection deletes send nothing
}

TEST_F(Deletes, ClearsAnnounceWhatTheyRemovedAndTakeTheFilesAlong) {
  start();
  const auto image = insert_image(2, 2);
  const auto kept = insert_image(3, 3);
  insert_text("plain");
  execute("UPDATE clipboard_items SET is_favorite = 1 WHERE id = '" + kept.id + "'");

  // With both flags false the favourite survives: of three items the image and the text go, which
  // gives the count of 2.
  auto cleared = run(ops_clear_items_task(root(), false, false));
  ASSERT_TRUE(cleared) << cleared.error().full();
  EXPECT_EQ(cleared->count, 2u);
  EXPECT_FALSE(fs::exists(origin_of(image)));
  EXPECT_TRUE(fs::exists(origin_of(kept)));
  EXPECT_THAT(cleaned_counts(), ElementsAre(2u));
  EXPECT_EQ(item_count(), 1);
}

TEST_F(Deletes, ScopedClearsLogAndAnnounceOnlyWhenRowsWent) {
  start();
  const auto image = insert_image(2, 2);
  const auto pinned = insert_image(3, 3);
  insert_text("stays");
  execute("UPDATE clipboard_items SET is_pinned = 1 WHERE id = '" + pinned.id + "'");
  sv::testing::CapturedLog log;

  // A scope naming no source app matches nothing. It still succeeds with 0, but sends no event.
  auto none = run(db_clear_items_in_scope_task(root(), retention::clear_scope::SourceApps{}));
  ASSERT_TRUE(none) << none.error().full();
  EXPECT_EQ(none->count, 0u);
  EXPECT_TRUE(events_->events().empty());

  // Two images are stored and one is pinned, so the category clear removes 1. The pinned image and
  // the text remain, which makes the final count 2.
  auto images = run(db_clear_items_in_scope_task(
      root(), retention::clear_scope::Category{retention::ContentCategory::Image}));
  ASSERT_TRUE(images) << images.error().full();
  EXPECT_EQ(images->count, 1u);
  EXPECT_FALSE(fs::exists(origin_of(image)));
  EXPECT_TRUE(fs::exists(origin_of(pinned)));
  EXPECT_THAT(cleaned_counts(), ElementsAre(1u));
  EXPECT_THAT(log.messages(log::Level::Info), Contains("scoped cleanup removed 1 item(s)"));
  EXPECT_EQ(item_count(), 2);
}

TEST_F(Deletes, AClearWaitsForTheCapturesInFlight) {
  start();
  insert_text("in the history");
  // Takes the root as a parameter and not as a capture, so the coroutine's own frame keeps it
  // alive while it waits.
  auto take_shared = [](std::shared_ptr<root::CoreRoot> on)
      -> asio::awaitable<Result<runtime::AsyncRwLock::SharedGuard>> {
    co_return co_await on->store_lock.lock_shared();
  };
  auto taken = run(take_shared(root()));
  ASSERT_TRUE(taken);
  // Stands for a capture in progress. The optional lets the test release the guard at a chosen
  // point and not at the end of the scope.
  std::optional<runtime::AsyncRwLock::SharedGuard> capture(std::move(*taken));

  // Spawned and not run: waiting for it here would never end, as this thread holds the guard the
  // clear is waiting for.
  auto clear = runtime().spawn(ops_clear_items_task(root(), true, true));
  // Gives a clear that ignored the lock time to remove the row. A correct one cannot fail here
  // however slow the machine is.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(item_count(), 1);  // still waiting for the capture
  capture.reset();
  auto cleared = clear.wait();
  ASSERT_TRUE(cleared) << cleared.error().full();
  EXPECT_EQ(cleared->count, 1u);
}

// The history clean-up.

class Cleanup : public Wiring {};

TEST_F(Cleanup, WorkerRunsAfterAHistoryChangeAndAfterNewItems) {
  // Keeps the background worker, so the clean-ups below happen without the test calling one.
  start({}, /*keep_cleanup_worker=*/true);
  for (const char* text : {"one", "two", "three"}) insert_text(text);

  // Three items against a new limit of 2 leave one to remove.
  patch_settings(R"({"clipboard": {"history": {"maxCount": 2}}})");
  ASSERT_TRUE(wait_for_event([](const root::CoreEvent& e) { return cleaned(e, 1); }));
  EXPECT_EQ(item_count(), 2);
  // The next wait looks for the same count of 1 and would otherwise be met by the event already
  // seen.
  events_->clear();

  auto record = clipboard::plain_text_record("four");
  ASSERT_TRUE(record);
  // Stored through the core's own insert operation, after which the worker is expected to run. It
  // brings the count to 3 again, and the clean-up must drop an older item and not the new one.
  auto stored =
      run(root::insert_or_bump_item(root(), std::move(*record), db::SyncSequence::Assign));
  ASSERT_TRUE(stored) << stored.error().full();
  ASSERT_TRUE(wait_for_event([](const root::CoreEvent& e) { return cleaned(e, 1); }));
  EXPECT_EQ(item_count(), 2);
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items WHERE content = 'four'"), "1");
  // The status is an event of its own, so having seen the removal does not mean it has been sent
  // yet.
  ASSERT_TRUE(wait_for_event([](const root::CoreEvent& e) {
    const auto* status = std::get_if<root::core_event::CleanupStatus>(&e);
    return status != nullptr && status->status.last_run && status->status.last_run->over_count == 1;
  }));
}

TEST_F(Cleanup, HistorySettingsThatFellBackArePublishedAsPaused) {
  // Written before the start so that the core loads it. The limit is text where a number belongs,
  // so the history settings fall back to defaults, and automatic removal must not act on those.
  sv::testing::write_file(data_dir() / "config" / "settings.json",
                          R"({"clipboard": {"history": {"maxCount": "many"}}})");
  start();
  // The identity update returns a copy of the slot's current value and leaves the slot as it was.
  const auto published = core().cleanup_status_slot.update([](auto& slot) { return slot; });
  ASSERT_TRUE(published);
  const root::CleanupStatus& status = *published;
  EXPECT_TRUE(status.auto_cleanup_paused);
  ASSERT_TRUE(status.storage);  // the storage is still measured
  EXPECT_FALSE(status.last_run);
}

TEST_F(Cleanup, PreviewChangesNothingAndCleanUpNowPublishesItsRun) {
  start();
  const auto image = insert_image(2, 2);
  for (const char* text : {"one", "two"}) insert_text(text);
  settings::History proposed = root::settings_snapshot(core()).clipboard.history;
  // Changes a local copy only. The preview works from this proposal while the saved settings keep
  // their old limit.
  proposed.max_count = 1;

  auto preview = run(root_cleanup_preview_task(root(), proposed));
  ASSERT_TRUE(preview) << preview.error().full();
  // Three items against a proposed limit of 1 would lose two; the checks below confirm that none
  // has gone yet.
  EXPECT_EQ(preview->would_remove.over_count, 2u);
  EXPECT_EQ(item_count(), 3);
  EXPECT_TRUE(fs::exists(origin_of(image)));
  EXPECT_TRUE(events_->events().empty());

  patch_settings(R"({"clipboard": {"history": {"maxCount": 1}}})");
  // Saving the settings may send events of its own; dropping them leaves exactly the two of the
  // clean-up to be counted.
  events_->clear();
  auto report = run(run_history_cleanup(root()));
  ASSERT_TRUE(report) << report.error().full();
  EXPECT_EQ(report->removed, 2u);
  EXPECT_EQ(report->over_count, 2u);
  EXPECT_FALSE(fs::exists(origin_of(image)));  // the least recently used item
  EXPECT_EQ(item_count(), 1);
  const auto events = events_->events();
  // The order matters: the removal is announced first, then the status that includes the finished
  // run.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(cleaned(events[0], 2));
  const root::CleanupStatus& status = std::get<root::core_event::CleanupStatus>(events[1]).status;
  EXPECT_EQ(status.last_run, *report);
  EXPECT_TRUE(status.storage);

  // A second run that removes nothing keeps last_run.
  auto again = run(run_history_cleanup(root()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->removed, 0u);
  // The slot still holds the first report with its 2 removals, so an idle run does not wipe the
  // last useful one.
  EXPECT_EQ(core().cleanup_status_slot.update([](auto& slot) { return slot->last_run; }), *report);
}

// Storage maintenance.

class Storage : public Wiring {};

TEST_F(Storage, CompactionDropsLostFileItemsAndExactlyTheFilesTheOverviewCounted) {
  start();
  const auto image = insert_image(2, 2);
  // This file exists while the gone-* paths are never created, which decides which file items
  // count as lost.
  const fs::path kept_file = temp_.path() / "kept.txt";
  sv::testing::write_file(kept_file, "here");
  const auto lost = insert_files({core::fs::path_utf8(temp_.path() / "gone-a")});
  const auto favourite = insert_files({core::fs::path_utf8(temp_.path() / "gone-b")});
  // One of its two paths still exists, so the item is not lost and has to survive.
  const auto half =
      insert_files({core::fs::path_utf8(temp_.path() / "gone-c"), core::fs::path_utf8(kept_file)});
  // The favourite's only file is missing too, yet being a favourite must protect it.
  execute("UPDATE clipboard_items SET is_favorite = 1 WHERE id = '" + favourite.id + "'");
  const fs::path images = core().clipboard_images_dir.get();
  // No item refers to this picture. Together with the thumbnail below it makes up the two
  // reclaimable files; the stored image's own file is in use and is not counted.
  sv::testing::write_file(images / "origin" / "stray.png", "x");
  sv::testing::write_file(images / "file-thumbnails" / "t.png", "y");

  auto overview = run(db_storage_overview_task(root()));
  ASSERT_TRUE(overview) << overview.error().full();
  EXPECT_EQ(overview->reclaimable_files, 2u);
  EXPECT_EQ(overview->totals.total_items, 4);

  sv::testing::CapturedLog log;
  auto compacted = run(compact_storage_task(root()));
  ASSERT_TRUE(compacted) << compacted.error().full();
  // What the overview promised is what the compaction removes, in files and in bytes.
  EXPECT_EQ(compacted->removed_files, overview->reclaimable_files);
  EXPECT_EQ(compacted->removed_file_bytes, overview->reclaimable_bytes);
  EXPECT_TRUE(fs::exists(origin_of(image)));
  EXPECT_FALSE(fs::exists(images / "origin" / "stray.png"));
  EXPECT_FALSE(fs::exists(images / "file-thumbnails"));
  EXPECT_FALSE(find(lost.id));
  EXPECT_TRUE(find(favourite.id));
  EXPECT_TRUE(find(half.id));
  // Of the three file items just the lost one went, announced and logged as 1.
  EXPECT_THAT(cleaned_counts(), ElementsAre(1u));
  EXPECT_THAT(log.messages(log::Level::Info), Contains("missing files cleanup removed 1 item(s)"));
  EXPECT_GT(compacted->usage.database_bytes, 0u);
}

class DataDirectory : public Wiring {
 protected:
  // Lists through the regular task, so it also proves that the store answers after a move. An item
  // without a summary adds an empty string, so the size still counts images.
  std::vector<std::string> listed_texts() {
    db::ItemQuery query;
    query.limit = 50;
    auto page = run(root_list_items_task(root(), query));
    EXPECT_TRUE(page) << page.error().full();
    std::vector<std::string> texts;
    if (page) {
      for (const ListPageRow& row : page->rows) texts.push_back(row.item.summary.value_or(""));
    }
    return texts;
  }
};

TEST_F(DataDirectory, AMoveAndABackMoveCarryTheStoreAlong) {
  start();
  const fs::path old_dir = data_dir();
  insert_text("carried");
  const auto image = insert_image(2, 2);
  const fs::path picked = temp_.path() / "pick";

  auto moved = run(relocate_data_directory_task(root(), picked));
  ASSERT_TRUE(moved) << moved.error().full();
  // The picked folder is not used directly; the store goes into a subfolder of a container created
  // inside it.
  const fs::path custom = picked / "SkelvoranData" / "dev";
  EXPECT_EQ(moved->location.data_dir, custom);
  EXPECT_TRUE(moved->location.is_custom);
  EXPECT_EQ(data_dir(), custom);
  // The running core must switch to the new folder without a restart, or new images would still be
  // written to the old one.
  EXPECT_EQ(core().clipboard_images_dir.get(), custom / "resources" / "clipboard-images");
  EXPECT_TRUE(fs::exists(origin_of(image)));
  EXPECT_EQ(settings::settings_file_path(*core().settings), custom / "config" / "settings.json");
  EXPECT_THAT(events_->names(), ElementsAre("SettingsUpdated", "ClipboardReloaded"));
  // Everything but storage.json has to leave the old directory, or the data would exist twice.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(old_dir)) {
    left.push_back(core::fs::path_utf8(entry.path().filename()));
  }
  EXPECT_THAT(left, ElementsAre("storage.json"));
  insert_text("after the move");
  // Two carried items plus the one stored after the move, so the store at the new place both reads
  // and writes.
  EXPECT_EQ(listed_texts().size(), 3u);
  // The switching flag must be down again once the move has ended, and likewise after a failed
  // one.
  EXPECT_FALSE(core().storage_switching);

  auto back = run(reset_data_directory_task(root()));
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(data_dir(), old_dir);
  EXPECT_FALSE(back->location.is_custom);
  EXPECT_FALSE(fs::exists(picked / "SkelvoranData"));  // emptied container removed
  // The item added at the custom location came back along with the other two.
  EXPECT_EQ(listed_texts().size(), 3u);
}

TEST_F(DataDirectory, AMoveThatFailsHalfWayRollsBackAndTheStoreKeepsWorking) {
  SV_SKIP_WITHOUT_SYMLINKS();
  start();
  const fs::path old_dir = data_dir();
  insert_text("before");
  const auto image = insert_image(2, 2);
  // "config" is copied after "db" and "resources"; a link to nothing there
  // makes its copy fail.
  fs::create_symlink(temp_.path() / "nowhere", old_dir / "config" / "dangling");
  const fs::path picked = temp_.path() / "pick";

  auto moved = run(relocate_data_directory_task(root(), picked));
  ASSERT_FALSE(moved);
  EXPECT_THAT(moved.error().full(), HasSubstr("failed to copy"));
  // The parts copied before the failure are removed again, so no half-filled store stays behind.
  EXPECT_FALSE(fs::exists(picked / "SkelvoranData" / "dev"));
  EXPECT_EQ(data_dir(), old_dir);
  // The core's own folder and the resolved data directory must both still point at the old place.
  EXPECT_EQ(core().clipboard_images_dir.get(), old_dir / "resources" / "clipboard-images");
  EXPECT_TRUE(fs::exists(origin_of(image)));
  EXPECT_TRUE(events_->events().empty());
  EXPECT_FALSE(core().storage_switching);

  // The store must accept writes again after the rollback: two items from before and this one make
  // 3. Clearing them also needs the store to itself, so it would hang if the failed move still
  // held it.
  insert_text("after");
  EXPECT_EQ(listed_texts().size(), 3u);
  auto cleared = run(ops_clear_items_task(root(), true, true));
  ASSERT_TRUE(cleared) << cleared.error().full();
  EXPECT_EQ(cleared->count, 3u);
}

TEST_F(DataDirectory, RefusedTargetsChangeNothing) {
  start();
  const fs::path old_dir = data_dir();
  // Canonical, so that a link on the way to the executable does not hide that the target lies
  // inside its folder.
  const fs::path install = fs::canonical(*paths::current_host_locations().executable).parent_path();
  // Each attempt is kept as a callable, so it runs in the loop beside the message expected from
  // it. The first target lies inside the installation folder, the second inside the current data
  // directory.
  const std::pair<std::function<Result<retention::StorageStatus>()>, std::string> cases[] = {
      {[&] { return run(relocate_data_directory_task(root(), install / "not-yet" / "here")); },
       "数据目录不能放在斯凯沃的安装目录里"},
      {[&] { return run(move_data_directory(root(), old_dir / "inner")); },
       "新旧数据目录不能互相包含"},
  };
  for (const auto& [attempt, message] : cases) {
    auto moved = attempt();
    ASSERT_FALSE(moved) << message;
    EXPECT_THAT(moved.error().full(), HasSubstr(message));
  }
  // Neither folder existed before, so a refusal that came after creating its target would show
  // here.
  EXPECT_FALSE(fs::exists(install / "not-yet"));
  EXPECT_FALSE(fs::exists(old_dir / "inner"));
  EXPECT_EQ(data_dir(), old_dir);
  EXPECT_TRUE(events_->events().empty());

  // Moving to the directory already in use succeeds and leaves the location as it is, unlike a
  // target inside it, which is refused.
  auto same = run(move_data_directory(root(), old_dir));
  ASSERT_TRUE(same) << same.error().full();
  EXPECT_EQ(same->location.data_dir, old_dir);
}

TEST_F(DataDirectory, PortableModeKeepsItsDataWhereItIs) {
  // Set before the start, because the core takes its paths from here when it starts.
  paths_.portable_dir = temp_.path() / "app" / "data";
  start();
  const fs::path old_dir = data_dir();
  // Moving away and resetting are both refused with the same message, since either would take the
  // data out of the portable folder.
  const std::function<Result<retention::StorageStatus>()> attempts[] = {
      [&] { return run(relocate_data_directory_task(root(), temp_.path() / "pick")); },
      [&] { return run(reset_data_directory_task(root())); },
  };
  for (const auto& attempt : attempts) {
    auto moved = attempt();
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().full(), "便携版的数据固定保存在程序文件夹的 data 目录里");
  }
  EXPECT_EQ(data_dir(), old_dir);
  // The refusal comes before the picked folder is created.
  EXPECT_FALSE(fs::exists(temp_.path() / "pick"));
}

}  // namespace
}  // namespace sv::core::ops
