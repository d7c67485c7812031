/*
 * Each delete pairs two callbacks, one that removes rows and one that deals with their image
 * files, and hands them to delete_held. That coroutine takes the exclusive hold first, then runs
 * both callbacks in a single pool job, so the second works from the summary the first returned.
 * Trouble with files ends in the log, so what the caller gets is the outcome of the row deletion.
 * The two clear operations go on to announce the count once delete_held has returned. Listing
 * references only reads and takes no hold.
 */
#include "core/ops/delete.h"

#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/item_helpers.h"
#include "core/retention/cleanup.h"
#include "core/root/cleanup_worker.h"
#include "core/root/core_root.h"
#include "core/root/store_hold.h"

namespace sv::core::ops {
namespace {

// Runs `remove` (SQLite::Database& -> Result<DeleteSummary>), then, once rows
// went, `finish` (SQLite::Database&, const DeleteSummary&) for their files,
// on one connection under the holds of a delete.
template <class Remove, class Finish>
asio::awaitable<Result<db::DeleteSummary>> delete_held(std::shared_ptr<root::CoreRoot> root,
                                                       Remove remove, Finish finish) {
  // A local of the coroutine, so it is held across the whole pool job and let go only when this
  // coroutine ends.
  root::ExclusiveStoreHold hold = co_await root::hold_store_exclusively(*root);
  db::Pool pool = co_await root::db_pool(*root);
  // The job is not mutable, so both callbacks are called as const objects and must not change
  // their captures.
  auto work = [remove = std::move(remove),
               finish = std::move(finish)](SQLite::Database& db) -> Result<db::DeleteSummary> {
    auto summary = remove(db);
    // A failed removal and one that matched no rows both skip the file step. The summary goes back
    // unchanged either way.
    if (summary && summary->count > 0) finish(db, *summary);
    return summary;
  };
  co_return co_await pool.run(std::move(work));
}

// The rows stay deleted whatever happens to their files; every failure here
// is logged as "<log_prefix> ... failed: <error>".
auto remove_image_files_logged(retention::CleanupPlace place, std::string_view log_prefix) {
  // The prefix is kept as a view until the pool job runs, so it has to outlive the job. The string
  // literals passed below do.
  return [place = std::move(place), log_prefix](SQLite::Database& db,
                                                const db::DeleteSummary& summary) {
    auto removed = retention::remove_unreferenced_files_of(db, place, summary, log::target::kItems,
                                                           log_prefix);
    if (!removed) {
      log::warn(log::target::kItems, "{} files failed: {}", log_prefix, removed.error().full());
    }
  };
}

}  // namespace

asio::awaitable<Result<void>> ops_delete_item_task(std::shared_ptr<root::CoreRoot> root,
                                                   std::string id) {
  auto remove = [id = std::move(id)](SQLite::Database& db) {
    return retention::db_delete_item(db, id);
  };
  // The place is read from the root here and moved into the callback, so the pool job needs no
  // access to the root.
  auto finish = remove_image_files_logged(root::cleanup_place(*root), "remove deleted image");
  // Only a failure is passed on. The summary is dropped, so the caller cannot tell a deleted item
  // from an unknown id.
  SV_CO_TRY(co_await delete_held(root, std::move(remove), std::move(finish)));
  co_return Result<void>{};
}

asio::awaitable<Result<db::DeleteSummary>> ops_delete_items_task(
    std::shared_ptr<root::CoreRoot> root, std::vector<std::string> ids, bool delete_favorites,
    bool delete_pinned) {
  auto remove = [ids = std::move(ids), delete_favorites, delete_pinned](SQLite::Database& db) {
    return db::db_delete_items_by_ids(db, ids, delete_favorites, delete_pinned);
  };
  auto finish = remove_image_files_logged(root::cleanup_place(*root), "remove deleted image");
  co_return co_await delete_held(root, std::move(remove), std::move(finish));
}

asio::awaitable<Result<db::DeleteSummary>> ops_clear_items_task(
    std::shared_ptr<root::CoreRoot> root, bool delete_favorites, bool delete_pinned) {
  auto remove = [delete_favorites, delete_pinned](SQLite::Database& db) {
    return retention::db_clear_items(db, delete_favorites, delete_pinned);
  };
  auto finish = remove_image_files_logged(root::cleanup_place(*root), "remove cleared image");
  auto cleared = co_await delete_held(root, std::move(remove), std::move(finish));
  // By now the coroutine that owned the hold has ended. The call is made after any success, a
  // count of 0 included.
  if (cleared) root::announce_cleaned(*root, cleared->count);
  co_return cleared;
}

asio::awaitable<Result<db::DeleteSummary>> db_clear_items_in_scope_task(
    std::shared_ptr<root::CoreRoot> root, retention::ClearScope scope) {
  auto remove = [scope = std::move(scope)](SQLite::Database& db) {
    return retention::db_clear_items_in_scope(db, scope);
  };
  // Scoped clears finish through the retention code and log under the clipboard cleanup target,
  // unlike the other deletes here.
  auto finish = [place = root::cleanup_place(*root)](SQLite::Database& db,
                                                     const db::DeleteSummary& summary) {
    auto finished = retention::finish_cleanup_deletions(db, place, summary, "scoped");
    if (!finished) {
      log::warn(log::target::kClipboardCleanup, "remove cleaned image files failed: {}",
                finished.error().full());
    }
  };
  auto cleared = co_await delete_held(root, std::move(remove), std::move(finish));
  if (cleared) root::announce_cleaned(*root, cleared->count);
  co_return cleared;
}

asio::awaitable<Result<std::vector<db::ClipboardItemRef>>> ops_list_item_refs_task(
    std::shared_ptr<root::CoreRoot> root, db::ItemQuery query) {
  // Overwrites whatever the caller put there, so the references depend on the installed extension
  // and not on the caller's copy of that state.
  query.include_image_text = extensions::ocr_extension_installed(root->extensions);
  db::Pool pool = co_await root::db_pool(*root);
  co_return co_await db::db_list_item_refs(std::move(pool), std::move(query));
}

}  // namespace sv::core::ops
