#pragma once

// The core root's database state: the current pool behind an asynchronous
// mutex. Every database operation takes a copy of the current pool when it
// starts (db_pool) and works with that copy, so the mutex is never held while
// a query runs. Moving the data directory and restoring a backup replace the
// pool through lock(); later db_pool calls wait behind them and get the new
// pool, while copies already taken keep working on the old one.

#include <asio/awaitable.hpp>

#include "core/db/pool.h"
#include "core/runtime/async_mutex.h"

namespace sv::core::db {

class DbState {
 public:
  // Holds the state's mutex; the pool may be replaced through it.
  class Access {
   public:
    [[nodiscard]] Pool& pool() { return state_.pool_; }

   private:
    friend class DbState;
    Access(DbState& state, runtime::AsyncMutex::Guard guard)
        : state_(state), guard_(std::move(guard)) {}
    DbState& state_;
    runtime::AsyncMutex::Guard guard_;
  };

  explicit DbState(Pool pool) : pool_(std::move(pool)) {}

  [[nodiscard]] asio::awaitable<Access> lock();

 private:
  runtime::AsyncMutex mutex_;
  Pool pool_;
};

// A copy of the current pool.
[[nodiscard]] asio::awaitable<Pool> db_pool(DbState& state);

}  // namespace sv::core::db
