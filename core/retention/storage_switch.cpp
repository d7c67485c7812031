/*
 * Holds the database state lock from closing the old pool until a new one is in place or the
 * attempt has failed. `copied` carries the first failure through copy, manifest and open, and each
 * later step runs only while it is good. The pool slot is replaced only by a pool that has opened.
 * The caller gets that first failure, while errors of the rollback itself are only logged.
 */
#include "core/retention/storage_switch.h"

#include <optional>

#include "core/db/init.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/retention/data_dir_move.h"

namespace sv::core::retention {

namespace fs = std::filesystem;

namespace {

asio::awaitable<Result<db::Pool>> open_pool_in(const StorageSwitch& store) {
  // No directory is passed in: the file is resolved from the paths at call time, so the manifest
  // must already name the wanted directory.
  SV_CO_TRY(auto db_file, paths::db_file_path(store.paths));
  co_return co_await db::db_open_item_database(store.runtime, db_file, store.max_db_connections);
}

}  // namespace

asio::awaitable<Result<void>> switch_data_directory(StorageSwitch store, fs::path current,
                                                    fs::path target, bool target_existed) {
  auto access = co_await store.db_state->lock();
  co_await access.pool().close();

  // Copy, identity, switch and open.
  Result<db::Pool> opened = sv::fail("not opened");
  auto copied = copy_data_directory(current, target, store.paths.production);
  if (copied) copied = ensure_storage_bootstrap(store.paths, target);
  if (copied) {
    opened = co_await open_pool_in(store);
    if (!opened) copied = fail(opened.error());
  }
  if (copied) {
    finish_data_directory_copy(target);
    access.pool() = std::move(*opened);
    co_return Result<void>{};
  }

  // Rollback.
  Error failure = std::move(copied.error());
  // The manifest goes back before the target is cleaned. If that fails, the target is left alone,
  // since the manifest may still name it.
  auto pointed_back = ensure_storage_bootstrap(store.paths, current);
  if (!pointed_back) {
    log::error(log::target::kStorage, "failed to point storage back to {}: {}",
               core::fs::path_utf8(current), pointed_back.error().full());
    co_return fail(std::move(failure));
  }
  clean_partial_target(target, target_existed);
  auto reopened = co_await open_pool_in(store);
  if (reopened) {
    access.pool() = std::move(*reopened);
  } else {
    log::error(log::target::kStorage, "failed to reopen the database in {}: {}",
               core::fs::path_utf8(current), reopened.error().full());
  }
  co_return fail(std::move(failure));
}

}  // namespace sv::core::retention
