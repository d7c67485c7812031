/*
 * Wraps the group queries in coroutines that run them on a pool connection. Everything that
 * changes the table goes through change_groups, which sends the event after the job has succeeded,
 * while listing goes straight to the pool and sends nothing. Deleting a group has a second stage
 * that removes what the settings still say about it, so one delete can change both stores, the
 * table first.
 */
#include "core/ops/groups.h"

#include "core/ops/settings.h"
#include "core/root/core_root.h"

namespace sv::core::ops {
namespace {

// Runs a change of the groups table and announces it when it succeeded.
template <class Work>
auto change_groups(std::shared_ptr<root::CoreRoot> root, Work work)
    -> asio::awaitable<std::invoke_result_t<Work&, SQLite::Database&>> {
  db::Pool pool = co_await root::db_pool(*root);
  auto changed = co_await pool.run(std::move(work));
  // Sent only after the job has returned, so a refused or failed change stays silent.
  if (changed) root::emit_core_event(*root, root::core_event::GroupsUpdated{});
  co_return changed;
}

}  // namespace

asio::awaitable<Result<std::vector<db::ClipboardGroupRow>>> ops_list_groups_task(
    std::shared_ptr<root::CoreRoot> root) {
  db::Pool pool = co_await root::db_pool(*root);
  auto work = [](SQLite::Database& db) { return db::db_list_groups(db); };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<db::ClipboardGroupRow>> ops_create_group_task(
    std::shared_ptr<root::CoreRoot> root, db::GroupInput input) {
  auto work = [input = std::move(input)](SQLite::Database& db) {
    return db::db_create_group(db, input);
  };
  co_return co_await change_groups(std::move(root), std::move(work));
}

asio::awaitable<Result<void>> ops_update_group_task(std::shared_ptr<root::CoreRoot> root,
                                                    std::string id, db::GroupInput input) {
  auto work = [id = std::move(id), input = std::move(input)](SQLite::Database& db) {
    return db::db_update_group(db, id, input);
  };
  co_return co_await change_groups(std::move(root), std::move(work));
}

asio::awaitable<Result<void>> ops_hide_group_task(std::shared_ptr<root::CoreRoot> root,
                                                  std::string id) {
  auto work = [id = std::move(id)](SQLite::Database& db) {
    return db::db_set_group_hidden(db, id, true);
  };
  co_return co_await change_groups(std::move(root), std::move(work));
}

asio::awaitable<Result<void>> ops_delete_group_task(std::shared_ptr<root::CoreRoot> root,
                                                    std::string id) {
  // The id is copied, not moved, because the settings patch below needs it again. The root is
  // copied into change_groups for the same reason.
  auto work = [id](SQLite::Database& db) { return db::db_delete_group(db, id); };
  SV_CO_TRY(co_await change_groups(root, std::move(work)));
  // Reached only when the delete succeeded. No patch means the settings need no change, so nothing
  // is stored and no settings event follows.
  auto patch = db::group_deletion_settings_patch(root::settings_snapshot(*root), id);
  if (!patch) co_return Result<void>{};
  SV_CO_TRY(co_await root_update_settings_task(std::move(root), std::move(*patch)));
  co_return Result<void>{};
}

asio::awaitable<Result<void>> ops_update_groups_layout_task(std::shared_ptr<root::CoreRoot> root,
                                                            std::vector<std::string> ordered_ids,
                                                            std::vector<std::string> visible_ids) {
  auto work = [ordered_ids = std::move(ordered_ids),
               visible_ids = std::move(visible_ids)](SQLite::Database& db) {
    return db::db_update_groups_layout(db, ordered_ids, visible_ids);
  };
  co_return co_await change_groups(std::move(root), std::move(work));
}

}  // namespace sv::core::ops
