#include "core/root/shutdown.h"

#include <SQLiteCpp/Statement.h>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ocr/service.h"
#include "core/root/services.h"

namespace sv::core::root {
namespace {

// How long the shutdown waits for the clipboard changes the watcher has
// begun to read and store; the quit hooks together have 10 seconds.
constexpr auto kCaptureLandingLimit = std::chrono::seconds(5);

// Moves the whole WAL into the database file and empties it. A checkpoint
// that readers kept from finishing reports busy; that is a failure too.
Result<void> checkpoint_wal(SQLite::Database& db) {
  SQLite::Statement statement(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (statement.executeStep() && statement.getColumn(0).getInt() != 0) {
    return fail("the database is busy");
  }
  return {};
}

}  // namespace

asio::awaitable<Result<void>> shutdown_core_storage(std::shared_ptr<CoreRoot> root) {
  // First, while LAN sync still takes them: the changes already read.
  const std::size_t unstored = co_await root->capture_flights.close_and_land(kCaptureLandingLimit);
  if (unstored > 0) {
    log::warn(log::target::kRoot, "shutdown went on with {} clipboard change(s) not yet stored",
              unstored);
  }
  co_await wetype_service_stop(*root);
  co_await ocr::ocr_service_stop(*root);
  co_await lan_sync_stop(*root);
  if (auto abort = root->cleanup_worker_slot.take()) (*abort)();
  if (auto abort = root->index_build_slot.take()) (*abort)();

  auto access = co_await root->db_state.lock();
  db::Pool pool = access.pool();
  auto work = [](SQLite::Database& db) { return checkpoint_wal(db); };
  if (auto checkpointed = co_await pool.run(std::move(work)); !checkpointed) {
    log::warn(log::target::kRoot, "wal checkpoint before shutdown failed: {}",
              checkpointed.error().full());
  }
  co_await pool.close();
  co_return Result<void>{};
}

asio::awaitable<Result<void>> root_shutdown(std::shared_ptr<CoreRoot> root) {
  if (auto stop = root->watcher_stop_slot.take()) stop->request_stop();
  auto runtime = root->runtime;
  co_return co_await runtime::dispatch(runtime, shutdown_core_storage(std::move(root)));
}

}  // namespace sv::core::root
