#pragma once

// A pool of SQLite connections for coroutines on the core runtime.
//
// Work runs on the runtime's store threads with a connection of its own:
//   auto work = [](SQLite::Database& db) -> Result<T> { ... };
//   auto result = co_await pool.run(std::move(work));
// (the lambda is named first; see core/runtime/runtime.h). At most
// max_connections are open at once; a caller that finds them all busy waits
// (first come, first served) at most acquire_timeout and then fails.
// Connections open on demand, are checked before they are handed out, and are
// closed once idle too long or past their lifetime. SQLiteCpp throws on SQL
// errors; run turns every exception of the work into an error.
//
// A Pool is a shared handle: copies reach the same pool, which lives until
// the last copy and the last connection in use are gone, or until close().

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/runtime/async_semaphore.h"
#include "core/runtime/runtime.h"

namespace sv::core::db {

// How every connection of a pool is opened.
struct ConnectionOptions {
  std::filesystem::path file;
  bool create_if_missing = true;
  std::chrono::milliseconds busy_timeout{5000};
  // Applied in this order as "PRAGMA <name> = <value>" right after opening.
  // Fixed texts of the program, never caller input.
  std::vector<std::pair<std::string, std::string>> pragmas;
  // Applied after `pragmas` in the same way, as requests: SQLite grants at
  // most what its build allows (a memory map may be capped or off), and any
  // grant is taken.
  std::vector<std::pair<std::string, std::string>> sizing_pragmas;
};

struct PoolOptions {
  std::uint32_t max_connections = 1;
  std::chrono::steady_clock::duration acquire_timeout = std::chrono::seconds(30);
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(600);
  std::chrono::steady_clock::duration max_lifetime = std::chrono::seconds(1800);
  bool test_before_acquire = true;
};

// Opens one connection and applies the pragmas; a pragma of `pragmas` that
// reports its value afterwards (journal_mode) must report the requested one. A file that
// can only be opened read-only is refused before anything is read from it.
// Blocking.
[[nodiscard]] Result<std::unique_ptr<SQLite::Database>> open_connection(
    const ConnectionOptions& options);

namespace detail {

struct PoolState;

// An open connection and its times.
struct Connection {
  std::unique_ptr<SQLite::Database> db;
  std::chrono::steady_clock::time_point opened;
  std::chrono::steady_clock::time_point idle_since;
};

// The right to one connection while a piece of work runs: a permit of the
// pool and, once taken, the connection. Returns the connection on destruction.
class Lease {
 public:
  Lease(std::shared_ptr<PoolState> pool, runtime::AsyncSemaphore::Permit permit)
      : pool_(std::move(pool)), permit_(std::move(permit)) {}
  Lease(Lease&& other) noexcept
      : pool_(std::move(other.pool_)),
        permit_(std::move(other.permit_)),
        held_(std::exchange(other.held_, std::nullopt)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  // An idle connection that passes its checks, or a new one. Blocking.
  [[nodiscard]] Result<SQLite::Database*> connection();

 private:
  std::shared_ptr<PoolState> pool_;
  runtime::AsyncSemaphore::Permit permit_;
  std::optional<Connection> held_;
};

}  // namespace detail

class Pool {
 public:
  // Builds the pool and opens its first connection now (which creates the
  // file when it is missing and allowed).
  [[nodiscard]] static asio::awaitable<Result<Pool>> connect(runtime::RuntimeHandle runtime,
                                                             ConnectionOptions connection,
                                                             PoolOptions options);

  // Runs `work` (SQLite::Database& -> Result<T>) with a connection of the
  // pool on the runtime's store threads.
  template <class Work>
  auto run(Work work) const -> asio::awaitable<std::invoke_result_t<Work&, SQLite::Database&>> {
    using R = std::invoke_result_t<Work&, SQLite::Database&>;
    auto state = state_;
    SV_CO_TRY(auto lease, co_await lease_connection(state));
    runtime::RuntimeHandle runtime = runtime_of(*state);
    auto with_connection = [lease = std::move(lease), work = std::move(work)]() mutable -> R {
      // Owned by the body, so the connection is back in the pool before the
      // caller sees the result.
      detail::Lease held = std::move(lease);
      SV_TRY(auto db, held.connection());
      try {
        return work(*db);
      } catch (const std::exception& e) {
        return sv::fail(e.what());
      }
    };
    co_return co_await runtime.spawn_store(std::move(with_connection));
  }

  // Closes the idle connections now and every other one when its work ends;
  // later work fails at once.
  asio::awaitable<void> close() const;

  [[nodiscard]] std::uint32_t size() const;  // connections open
  [[nodiscard]] std::uint32_t idle() const;  // of those, not in use
  [[nodiscard]] const PoolOptions& options() const;
  [[nodiscard]] const std::filesystem::path& file() const;

 private:
  explicit Pool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
  static asio::awaitable<Result<detail::Lease>> lease_connection(
      std::shared_ptr<detail::PoolState> state);
  static runtime::RuntimeHandle runtime_of(const detail::PoolState& state);

  std::shared_ptr<detail::PoolState> state_;
};

// pool.run(work) in a coroutine that owns its copy of the pool, for functions
// that hand the awaitable to their caller: the awaitable of pool.run refers
// to the Pool object it was called on, which must outlive it.
template <class Work>
auto run_on_pool(Pool pool, Work work)
    -> asio::awaitable<std::invoke_result_t<Work&, SQLite::Database&>> {
  co_return co_await pool.run(std::move(work));
}

}  // namespace sv::core::db
