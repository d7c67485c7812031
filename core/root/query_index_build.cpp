#include "core/root/query_index_build.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/db/query_indexes.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"

namespace sv::core::root {
namespace {

// What stops a build: a flag that keeps further indexes from starting and the
// connection whose statement is to be interrupted.
class BuildStop {
 public:
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (running_ != nullptr) sqlite3_interrupt(running_);
  }

  [[nodiscard]] bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Creates the index unless the build was stopped; the connection can be
  // interrupted while the statement runs.
  Result<void> create(SQLite::Database& db, const db::QueryIndex& index) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return {};
      running_ = db.getHandle();
    }
    auto created = db::create_item_query_index(db, index);
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    return created;
  }

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  sqlite3* running_ = nullptr;
};

asio::awaitable<Result<std::size_t>> build(std::shared_ptr<CoreRoot> root,
                                           std::shared_ptr<BuildStop> stop) {
  db::Pool pool = co_await db_pool(*root);
  auto read = [](SQLite::Database& db) { return db::missing_item_query_indexes(db); };
  SV_CO_TRY(std::vector<db::QueryIndex> missing, co_await pool.run(std::move(read)));
  if (missing.empty()) co_return std::size_t{0};
  log::info(log::target::kDbInit, "building {} list query indexes in the background",
            missing.size());
  std::size_t built = 0;
  for (const db::QueryIndex& index : missing) {
    auto guard = co_await root->store_lock.lock_exclusive();
    if (stop->stopped()) break;
    // Taken under the hold: a restore may have replaced the pool meanwhile.
    pool = co_await db_pool(*root);
    auto create = [stop, index](SQLite::Database& db) { return stop->create(db, index); };
    SV_CO_TRY(co_await pool.run(std::move(create)));
    ++built;
  }
  co_return built;
}

asio::awaitable<Result<void>> build_in_background(std::weak_ptr<CoreRoot> weak,
                                                  std::shared_ptr<BuildStop> stop) {
  auto root = weak.lock();
  if (!root) co_return Result<void>{};
  auto built = co_await build(std::move(root), stop);
  if (stop->stopped()) co_return Result<void>{};
  if (!built) {
    log::warn(log::target::kDbInit,
              "{}; the lists answer more slowly without them until the next start",
              built.error().full());
  } else if (*built > 0) {
    log::info(log::target::kDbInit, "built {} list query indexes", *built);
  }
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<std::size_t>> build_missing_query_indexes(std::shared_ptr<CoreRoot> root) {
  co_return co_await build(std::move(root), std::make_shared<BuildStop>());
}

void start_query_index_build(const std::shared_ptr<CoreRoot>& root) {
  auto stop = std::make_shared<BuildStop>();
  (void)root->runtime.spawn(build_in_background(root, stop));
  // A build started after a restore joins one that may still run.
  auto join = [stop](std::optional<TaskAbortHandle>& held) {
    TaskAbortHandle earlier = held ? std::move(*held) : TaskAbortHandle();
    held = [stop, earlier = std::move(earlier)] {
      stop->stop();
      if (earlier) earlier();
    };
  };
  root->index_build_slot.update(join);
}

}  // namespace sv::core::root
