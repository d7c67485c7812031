#include "core/root/query_index_build.h"

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "core/db/query_indexes.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"

namespace sv::core::root {
namespace {

// What stops a build: a flag that keeps further indexes from starting and
// stops the statement in flight.
class BuildStop {
 public:
  void stop() { stopped_ = true; }
  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  std::atomic<bool> stopped_{false};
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
    // An index is built while nobody that a person waits on wants the store:
    // it gives way to such a request, before it starts or in the middle, and
    // is built again once the request has had its turn (the lock serves its
    // requests in order).
    for (bool done = false; !done;) {
      auto guard = co_await root->store_lock.lock_exclusive();
      if (stop->stopped()) co_return built;
      // Taken under the hold: a restore may have replaced the pool meanwhile.
      pool = co_await db_pool(*root);
      auto create = [stop, index, root](SQLite::Database& db) {
        auto give_way = [&] { return stop->stopped() || root->prompt_store_requests > 0; };
        return db::create_item_query_index(db, index, give_way);
      };
      SV_CO_TRY(const db::IndexCreation creation, co_await pool.run(std::move(create)));
      done = creation == db::IndexCreation::Created;
    }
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
