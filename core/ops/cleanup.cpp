/*
 * Runs a history clean-up on demand and previews one, both as coroutines that keep the store to
 * themselves while they work. The run publishes its report and storage figures once it has
 * succeeded; the preview hands the proposed settings to a query on the database pool and returns
 * its answer.
 */
#include "core/ops/cleanup.h"

#include <chrono>

#include "core/root/cleanup_worker.h"
#include "core/root/core_root.h"
#include "core/root/store_hold.h"
#include "core/settings/store.h"

namespace sv::core::ops {

asio::awaitable<Result<retention::CleanupReport>> run_history_cleanup(
    std::shared_ptr<root::CoreRoot> root) {
  root::note_cleanup_now_started(root->cleanup, std::chrono::steady_clock::now());
  root::ExclusiveStoreHold hold = co_await root::hold_store_exclusively(*root);
  // Read only for the published status; it does not stop the run below.
  const bool paused = settings::history_cleanup_paused(*root->settings);
  SV_CO_TRY(auto outcome,
            co_await root::run_cleanup_locked(root, {.count_check = true, .due = true}));
  root::publish_cleanup_status(*root, outcome.report, outcome.storage, paused);
  co_return outcome.report;
}

asio::awaitable<Result<retention::CleanupPreview>> root_cleanup_preview_task(
    std::shared_ptr<root::CoreRoot> root, settings::History proposed) {
  auto store = co_await root->store_lock.lock_exclusive();
  db::Pool pool = co_await root::db_pool(*root);
  auto work = [place = root::cleanup_place(*root), proposed = std::move(proposed)](
                  SQLite::Database& db) { return retention::cleanup_preview(db, place, proposed); };
  co_return co_await pool.run(std::move(work));
}

}  // namespace sv::core::ops
