/*
 * Keeps a bounded set of SQLite connections for reuse. A caller first waits for a permit, which
 * limits the connections in use, and gets a Lease; the lease takes an idle connection or opens one
 * when asked, and its destructor puts the connection back or closes it. PoolState is shared by the
 * pool, its leases and a background task that closes expired idle connections. Its mutex guards
 * the idle list, the open count and the closed flag, and connections are closed after it is
 * released.
 */
#include "core/db/pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/text/utf8.h"

namespace sv::core::db {

namespace detail {

using Clock = std::chrono::steady_clock;

// Members are initialized in declaration order, so options must stay declared before permits,
// which is built from it.
struct PoolState {
  PoolState(runtime::RuntimeHandle rt, ConnectionOptions connection_options,
            PoolOptions pool_options)
      : runtime(std::move(rt)),
        connection(std::move(connection_options)),
        options(pool_options),
        permits(options.max_connections) {}

  runtime::RuntimeHandle runtime;
  const ConnectionOptions connection;
  const PoolOptions options;
  runtime::AsyncSemaphore permits;  // one per connection that may be in use

  mutable std::mutex mutex;
  std::deque<Connection> idle;  // the most recently used last
  std::uint32_t open = 0;       // idle, in use, or being opened
  bool closed = false;

  // Age counts from the opening, and reuse does not reset it.
  [[nodiscard]] bool past_lifetime(const Connection& c, Clock::time_point now) const {
    return now - c.opened >= options.max_lifetime;
  }
  [[nodiscard]] bool expired(const Connection& c, Clock::time_point now) const {
    return past_lifetime(c, now) || now - c.idle_since >= options.idle_timeout;
  }

  // Removes the idle connections that should be closed (all when `everyone`).
  std::vector<Connection> take_idle(bool everyone) {
    // The connections are handed out rather than destroyed here, so the caller can close them
    // without holding the mutex. They no longer count as open from this point.
    std::vector<Connection> taken;
    auto now = Clock::now();
    std::lock_guard lock(mutex);
    for (auto it = idle.begin(); it != idle.end();) {
      if (everyone || expired(*it, now)) {
        taken.push_back(std::move(*it));
        it = idle.erase(it);
        --open;
      } else {
        ++it;
      }
    }
    return taken;
  }
};

namespace {

// A trivial query shows whether the connection still answers.
bool passes_check(SQLite::Database& db) {
  return sqlite3_exec(db.getHandle(), "SELECT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// Blocks while it checks or opens a connection. Call it at most once per lease, as it does not
// look at held_ first. Each round either finishes or discards one unusable idle connection, so the
// loop ends at the latest when the idle list is empty.
Result<SQLite::Database*> Lease::connection() {
  PoolState& pool = *pool_;
  for (;;) {
    std::optional<Connection> reused;
    {
      std::lock_guard lock(pool.mutex);
      if (pool.closed) return sv::fail("attempted to acquire a connection on a closed pool");
      if (pool.idle.empty()) {
        // Counted under the lock before the opening starts, so size() includes it; a failed
        // opening takes it back.
        ++pool.open;
        break;
      }
      // Taking the most recently used one leaves the others at the front to reach their idle
      // timeout.
      reused.emplace(std::move(pool.idle.back()));
      pool.idle.pop_back();
    }
    // Runs without the mutex, since the test query touches the database. The query is skipped for
    // an expired connection.
    bool usable = !pool.expired(*reused, Clock::now()) &&
                  (!pool.options.test_before_acquire || passes_check(*reused->db));
    if (usable) {
      held_ = std::move(reused);
      return held_->db.get();
    }
    reused.reset();  // closes it
    std::lock_guard lock(pool.mutex);
    --pool.open;
  }

  auto db = open_connection(pool.connection);
  if (!db) {
    std::lock_guard lock(pool.mutex);
    --pool.open;
    return fail(std::move(db).error());
  }
  auto now = Clock::now();
  held_ = Connection{std::move(*db), now, now};
  return held_->db.get();
}

// Returns the connection to the pool or closes it. A lease that never obtained one has nothing to
// give back.
Lease::~Lease() {
  if (!held_) return;
  Connection connection = std::move(*held_);
  held_.reset();
  auto now = Clock::now();
  std::unique_lock lock(pool_->mutex);
  // Work that left a transaction open hands back a connection in an unknown
  // state: it is closed rather than reused.
  bool reusable = !pool_->closed && !pool_->past_lifetime(connection, now) &&
                  sqlite3_get_autocommit(connection.db->getHandle()) != 0;
  if (reusable) {
    // Restarts the idle period only; the time of opening stays.
    connection.idle_since = now;
    pool_->idle.push_back(std::move(connection));
    return;
  }
  --pool_->open;
  // Closing can take time, so it happens after the mutex is released.
  lock.unlock();
  connection.db.reset();
}

}  // namespace detail

// The SQLite wrapper reports errors by throwing; they are turned into a failed result here, and
// the half-configured connection closes as the pointer goes out of scope.
Result<std::unique_ptr<SQLite::Database>> open_connection(const ConnectionOptions& options) {
  try {
    // Without the create flag a missing file is an error instead of a new empty database.
    int flags = SQLite::OPEN_READWRITE | (options.create_if_missing ? SQLite::OPEN_CREATE : 0);
    auto db = std::make_unique<SQLite::Database>(options.file, flags,
                                                 static_cast<int>(options.busy_timeout.count()));
    // SQLite opens a file it may not write read-only without a word; reading
    // a WAL database then leaves "-wal" and "-shm" files behind that carry the
    // read-only mode and keep refusing once the file itself is writable again.
    if (sqlite3_db_readonly(db->getHandle(), "main") == 1) {
      return sv::fail("attempt to write a readonly database: the file is read-only");
    }
    for (const auto& [name, value] : options.pragmas) {
      SQLite::Statement pragma(*db, fmt::format("PRAGMA {} = {}", name, value));
      if (pragma.executeStep()) {
        std::string reported = pragma.getColumn(0).getString();
        if (!text::equals_ascii_ignore_case(reported, value)) {
          return sv::fail(
              fmt::format("PRAGMA {} = {} was refused; it remains {}", name, value, reported));
        }
      }
    }
    // Any value these report is ignored, so only an SQL error makes the opening fail.
    for (const auto& [name, value] : options.sizing_pragmas) {
      db->exec(fmt::format("PRAGMA {} = {}", name, value));
    }
    return db;
  } catch (const std::exception& e) {
    return sv::fail(e.what());
  }
}

namespace {

// Closes the connections that stayed idle too long or outlived their
// lifetime, until the pool is closed or gone.
asio::awaitable<Result<void>> reap_idle_connections(std::weak_ptr<detail::PoolState> weak,
                                                    runtime::RuntimeHandle runtime,
                                                    std::chrono::steady_clock::duration period) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
    // Declared outside the block so that the reference to the state is released before the
    // connections are closed.
    std::vector<detail::Connection> expired;
    {
      // Holding only a weak reference while waiting keeps this task from prolonging the pool's
      // life; it notices the end at its next tick.
      auto state = weak.lock();
      if (!state) co_return Result<void>{};
      {
        std::lock_guard lock(state->mutex);
        if (state->closed) co_return Result<void>{};
      }
      expired = state->take_idle(false);
    }
    if (expired.empty()) continue;
    auto close_them = [expired = std::move(expired)]() mutable -> Result<void> {
      expired.clear();
      return {};
    };
    co_await runtime.spawn_store(std::move(close_them));
  }
}

}  // namespace

asio::awaitable<Result<Pool>> Pool::connect(runtime::RuntimeHandle runtime,
                                            ConnectionOptions connection, PoolOptions options) {
  auto state =
      std::make_shared<detail::PoolState>(runtime, std::move(connection), std::move(options));
  Pool pool(state);
  auto nothing = [](SQLite::Database&) -> Result<void> { return {}; };
  SV_CO_TRY(co_await pool.run(std::move(nothing)));
  // With an idle timeout of 10 minutes and a lifetime of 30, the task wakes every 10 minutes. A
  // connection idle since minute 1 is only 9 minutes idle at the first tick and is closed at the
  // second.
  auto period = std::min(state->options.idle_timeout, state->options.max_lifetime);
  runtime.spawn(reap_idle_connections(state, runtime, period));
  co_return pool;
}

// The state is taken by value, so it stays alive while the coroutine waits.
asio::awaitable<Result<detail::Lease>> Pool::lease_connection(
    std::shared_ptr<detail::PoolState> state) {
  auto permit = co_await state->permits.acquire_within(state->options.acquire_timeout);
  if (!permit) {
    // A missing permit means either a closed pool or a timeout; this tells them apart.
    if (state->permits.closed()) {
      co_return sv::fail("attempted to acquire a connection on a closed pool");
    }
    co_return sv::fail("pool timed out while waiting for an open connection");
  }
  // The lease holds no connection yet; that comes with its connection() call.
  co_return detail::Lease(std::move(state), std::move(*permit));
}

runtime::RuntimeHandle Pool::runtime_of(const detail::PoolState& state) { return state.runtime; }

// The flag is set before the idle list is emptied, so a lease that ends later closes its
// connection instead of putting it back. Connections in use are not waited for.
asio::awaitable<void> Pool::close() const {
  // A local reference keeps the state alive across the co_await even if the Pool object goes away.
  auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    state->closed = true;
  }
  state->permits.close();
  auto idle = state->take_idle(true);
  auto close_them = [idle = std::move(idle)]() mutable -> Result<void> {
    idle.clear();
    return {};
  };
  co_await state->runtime.spawn_store(std::move(close_them));
}

std::uint32_t Pool::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

// May include connections that have expired but were not yet collected.
std::uint32_t Pool::idle() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::uint32_t>(state_->idle.size());
}

// The options are const after construction, so no lock is taken; the reference is valid as long as
// the shared state lives.
const PoolOptions& Pool::options() const { return state_->options; }

const std::filesystem::path& Pool::file() const { return state_->connection.file; }

}  // namespace sv::core::db
