/*
 * Guards the shared pool: lock() moves the mutex guard into an Access, and db_pool copies the pool
 * before its Access unlocks.
 */
#include "core/db/state.h"

namespace sv::core::db {

asio::awaitable<DbState::Access> DbState::lock() {
  auto guard = co_await mutex_.lock();
  co_return Access(*this, std::move(guard));
}

asio::awaitable<Pool> db_pool(DbState& state) {
  auto access = co_await state.lock();
  co_return access.pool();
}

}  // namespace sv::core::db
