/*
 * Runs the storage work of a live core: measuring, compacting and moving the data directory.
 * Reading tasks take a pool and run their query on it, whereas compaction first takes the store
 * lock exclusively. Relocating and resetting both end in move_data_directory, which validates the
 * target, lets switch_and_repoint do the work under its holds, and measures the status once those
 * are gone.
 */
#include "core/ops/storage.h"

#include <string_view>
#include <vector>

#include "core/errors/user_error.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/retention/cleanup.h"
#include "core/retention/data_dir_move.h"
#include "core/retention/storage_switch.h"
#include "core/root/cleanup_worker.h"
#include "core/root/core_root.h"
#include "core/root/services.h"
#include "core/root/settings_change.h"
#include "core/root/store_hold.h"
#include "core/settings/store.h"
#include "core/window_state/store.h"

namespace sv::core::ops {
namespace {

namespace fs = std::filesystem;

// Puts `storage_switching` back to what it was when it was raised.
class SwitchingFlag {
 public:
  // The exchange raises the flag and remembers the old value in one atomic step. If it was already
  // true, the destructor stores true again, so an inner guard does not lower the flag for an outer
  // one.
  explicit SwitchingFlag(std::atomic<bool>& flag) : flag_(flag), previous_(flag.exchange(true)) {}
  SwitchingFlag(const SwitchingFlag&) = delete;
  SwitchingFlag& operator=(const SwitchingFlag&) = delete;
  ~SwitchingFlag() { flag_.store(previous_); }

 private:
  std::atomic<bool>& flag_;
  bool previous_;
};

// What compaction does under the store lock, on one connection.
struct CompactionWork {
  retention::CompactionReport report;
  db::DeleteSummary missing;  // file-list items whose files are gone
};

// The order matters: removing item rows first leaves the files only they referred to for the
// sweep, and the pages freed by the deletions are there for compact_database to release.
Result<CompactionWork> compact_on(SQLite::Database& db, const retention::CleanupPlace& place) {
  CompactionWork work;
  SV_TRY(auto file_items, retention::db_list_unprotected_file_items(db));
  std::vector<std::string> missing_ids;
  for (const retention::FileListItem& item : file_items) {
    if (retention::file_list_is_missing(item.content)) missing_ids.push_back(item.id);
  }
  if (!missing_ids.empty()) {
    SV_TRY(auto deleted, db::db_delete_items_by_ids(db, missing_ids, false, false));
    work.missing = std::move(deleted);
    SV_TRY(retention::finish_cleanup_deletions(db, place, work.missing, "missing files"));
  }

  SV_TRY(auto resources_dir, paths::resources_dir_path(place.paths));
  SV_TRY(auto swept, retention::sweep_unreferenced_files(db, resources_dir, true));
  work.report.removed_files = swept.files;
  work.report.removed_file_bytes = swept.bytes;

  // Both sizes are taken around the compaction alone, so the bytes of swept files are not counted
  // twice in the report.
  SV_TRY(auto before, retention::db_file_sizes(place.paths));
  SV_TRY(retention::compact_database(db));
  SV_TRY(auto after, retention::db_file_sizes(place.paths));
  // The files can also grow meanwhile: 900 before and 1000 after reports 0, not a negative or
  // wrapped difference.
  work.report.database_freed_bytes = before > after ? before - after : 0;
  return work;
}

// The copy and switch under the holds, then the re-pointing of everything
// the running core keeps of the data directory. The holds go before the
// caller measures the new status.
asio::awaitable<Result<void>> switch_and_repoint(std::shared_ptr<root::CoreRoot> root,
                                                 fs::path current, fs::path target,
                                                 fs::path default_dir, bool target_existed) {
  // Raised before the first wait, so the switch is visible while the holds are still being
  // acquired. Locals are destroyed in reverse order: the storage lock goes first, then the store
  // hold, and the flag drops last, on early returns too.
  const SwitchingFlag switching(root->storage_switching);
  root::ExclusiveStoreHold hold = co_await root::hold_store_exclusively(*root);
  auto storage_ops = co_await root->storage_ops_lock.lock();

  const retention::StorageSwitch store{root->runtime, root->paths, &root->db_state,
                                       root->max_db_connections};
  // A failure returns here, before any re-pointing, so the settings, window state and resource
  // folders keep their current places.
  SV_CO_TRY(co_await retention::switch_data_directory(store, current, target, target_existed));

  // The switch stands from here on; a failure leaves the old copy in place.
  SV_CO_TRY(settings::settings_relocate(*root->settings, root->paths));
  SV_CO_TRY(window_state::window_state_reload(*root->window_state, root->paths));
  // Has to be resolved after the switch: the shared memo names the target by then, while a path
  // taken earlier would still lead into the old directory.
  SV_CO_TRY(auto resources_dir, paths::resources_dir_path(root->paths));
  root->clipboard_images_dir.set(resources_dir / "clipboard-images");
  root->app_icons_dir.set(resources_dir / "app-icons");
  root->file_icons_dir.set(resources_dir / "file-icons");
  root::restart_lan_sync(*root);

  // Comes after the re-pointing, so the resource folders set above no longer lead into the
  // directory being deleted.
  if (auto deleted = retention::delete_old_data_directory(current, default_dir); !deleted) {
    log::warn(log::target::kStorage, "old storage cleanup failed; keeping completed switch: {}",
              deleted.error().full());
  }
  root::notify_settings_changed(*root, root::settings_snapshot(*root), nullptr);
  root::emit_core_event(*root, root::core_event::ClipboardReloaded{});
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<retention::StorageUsage>> measure_storage_usage(
    std::shared_ptr<root::CoreRoot> root) {
  db::Pool pool = co_await root::db_pool(*root);
  // The closure owns a copy of the paths because it runs on a pool connection. The copy shares the
  // resolution memo, so it resolves to the same data directory as the core.
  auto work = [paths = root->paths](SQLite::Database& db) {
    return retention::measure_storage_usage(paths, db);
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<retention::StorageStatus>> storage_status(
    std::shared_ptr<root::CoreRoot> root) {
  SV_CO_TRY(auto location, retention::storage_location_info(root->paths));
  // Moving root is possible only because the location above has already read its paths.
  SV_CO_TRY(auto usage, co_await measure_storage_usage(std::move(root)));
  co_return retention::StorageStatus{std::move(location), usage};
}

asio::awaitable<Result<retention::StorageOverview>> db_storage_overview_task(
    std::shared_ptr<root::CoreRoot> root) {
  db::Pool pool = co_await root::db_pool(*root);
  auto work = [paths = root->paths](SQLite::Database& db) {
    return retention::storage_overview(db, paths);
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<retention::CompactionReport>> compact_storage_task(
    std::shared_ptr<root::CoreRoot> root) {
  // Declared outside the block so that the result outlives the exclusive lock, which ends at the
  // closing brace.
  Result<CompactionWork> done;
  {
    auto store = co_await root->store_lock.lock_exclusive();
    db::Pool pool = co_await root::db_pool(*root);
    auto work = [place = root::cleanup_place(*root)](SQLite::Database& db) {
      return compact_on(db, place);
    };
    done = co_await pool.run(std::move(work));
  }
  SV_CO_TRY(done);
  root::announce_cleaned(*root, done->missing.count);
  SV_CO_TRY(auto usage, co_await measure_storage_usage(root));
  // compact_on leaves the usage unfilled, as it can be measured only when its own work is over.
  done->report.usage = usage;
  co_return done->report;
}

Result<void> check_data_dir_change_allowed(const root::CoreRoot& root) {
  const InterfaceLanguage language = root::settings_message_language(root);
  // Tested before the location is looked up, so a portable installation gets its own message
  // whatever that lookup would answer.
  if (root.paths.portable_dir) {
    return fail(errors::user_error(language, errors::UserError::PortableDataFixed));
  }
  SV_TRY(auto location, retention::storage_location_info(root.paths));
  if (location.unavailable_dir) {
    return fail(errors::user_error(language, errors::UserError::CustomDirectoryUnavailable));
  }
  return {};
}

asio::awaitable<Result<retention::StorageStatus>> relocate_data_directory_task(
    std::shared_ptr<root::CoreRoot> root, fs::path picked) {
  SV_CO_TRY(check_data_dir_change_allowed(*root));
  // Without a known executable there is no install folder to compare with, and the test is
  // skipped.
  if (auto executable = paths::current_host_locations().executable) {
    SV_CO_TRY(retention::check_outside_install_folder(picked, *executable,
                                                      root::settings_message_language(*root)));
  }
  fs::path target = retention::custom_data_dir(picked, root->paths.production);
  co_return co_await move_data_directory(std::move(root), std::move(target));
}

asio::awaitable<Result<retention::StorageStatus>> reset_data_directory_task(
    std::shared_ptr<root::CoreRoot> root) {
  SV_CO_TRY(auto location, retention::storage_location_info(root->paths));
  // Must precede check_data_dir_change_allowed, which refuses exactly this state. Nothing is
  // copied here, since the core already runs on the default directory.
  if (location.unavailable_dir) {
    // The default directory is in use already: only the manifest follows.
    SV_CO_TRY(retention::ensure_storage_bootstrap(root->paths, location.default_dir));
    co_return co_await storage_status(std::move(root));
  }
  SV_CO_TRY(check_data_dir_change_allowed(*root));
  co_return co_await move_data_directory(std::move(root), std::move(location.default_dir));
}

asio::awaitable<Result<retention::StorageStatus>> move_data_directory(
    std::shared_ptr<root::CoreRoot> root, fs::path target) {
  SV_CO_TRY(auto current, paths::resolve_data_dir(root->paths));
  fs::path default_dir = paths::environment_data_dir(root->paths);
  SV_CO_TRY(auto check,
            retention::check_data_dir_move(current, target, default_dir, root->paths.production,
                                           root::settings_message_language(*root),
                                           retention::available_disk_space));
  // A target equal to the current directory skips the switch: no lock is taken, no event is sent,
  // and the caller just gets the present status.
  if (!check.same) {
    // root is passed as a copy because the status below still needs it. The directories are moved,
    // which is fine after the check has read them.
    SV_CO_TRY(co_await switch_and_repoint(root, std::move(current), std::move(target),
                                          std::move(default_dir), check.target_existed));
  }
  co_return co_await storage_status(std::move(root));
}

}  // namespace sv::core::ops
