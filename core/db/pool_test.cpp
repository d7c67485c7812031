/*
 * Runs a Pool against real SQLite files and judges it by the results of its work, by size() and by
 * idle(). The fixture starts a runtime; connect and run block the test thread until their
 * coroutine has ended, while start_held leaves work parked at a Gate, so that its connection stays
 * taken. A test with parked work opens the gate before it waits for that work, since nothing else
 * lets it go on. Temp tables named marker tell one connection from another.
 */
#include "core/db/pool.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "testing/block_on.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using namespace std::chrono_literals;
using sv::testing::block_on;
using sv::testing::eventually;

// Holds pieces of work inside the pool until released.
class Gate {
 public:
  // Counts the arrival and then blocks its thread, with no time limit, until open(). inside_ never
  // goes down, so it counts arrivals, not the work that is inside now.
  void pass() {
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // False after five seconds, so a piece of work that never starts fails the test instead of
  // hanging it. An arrival before the call counts too, as the condition is checked before waiting.
  bool wait_for_inside(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return inside_ >= count; });
  }
  // The gate stays open: a later pass() returns at once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

// A temp table belongs to the connection that made it and goes when that connection closes, so
// finding the marker proves that the same connection came back.
bool has_marker(SQLite::Database& db) {
  return db.execAndGet("SELECT count(*) FROM temp.sqlite_master WHERE name = 'marker'").getInt() ==
         1;
}

class PoolTest : public ::testing::Test {
 protected:
  runtime::RuntimeHandle handle() const { return runtime_->handle(); }

  ConnectionOptions connection_options() const {
    ConnectionOptions options;
    options.file = dir_ / "pool.db";
    options.pragmas = {{"journal_mode", "WAL"}};
    return options;
  }

  Pool connect(PoolOptions options, ConnectionOptions connection) {
    auto pool = block_on(handle(), Pool::connect(handle(), std::move(connection), options));
    EXPECT_TRUE(pool.has_value()) << pool.error().full();
    return std::move(*pool);
  }
  Pool connect(PoolOptions options) { return connect(options, connection_options()); }

  // The awaitable of pool.run refers to `pool`; blocking here keeps that reference valid until the
  // work is done.
  template <class Work>
  auto run(const Pool& pool, Work work) {
    return block_on(handle(), pool.run(std::move(work)));
  }

  // Runs work that waits at the gate, without waiting for it.
  runtime::JoinHandle<void> start_held(const Pool& pool, Gate& gate) {
    auto held = [&gate](SQLite::Database&) -> Result<void> {
      gate.pass();
      return {};
    };
    // The running work refers to both `pool` and `gate`, so the caller keeps them alive until it
    // has waited for the handle.
    return handle().spawn(pool.run(std::move(held)));
  }

  sv::testing::TempDir dir_;
  // Declared after dir_ and therefore destroyed before it.
  std::unique_ptr<runtime::Runtime> runtime_ = test_support::start_runtime();
};

TEST_F(PoolTest, AtMostMaxConnectionsWorkAtOnce) {
  PoolOptions options;
  options.max_connections = 3;
  Pool pool = connect(options);

  std::mutex mutex;
  int inside = 0;
  int most = 0;
  auto work = [&](SQLite::Database& db) -> Result<int> {
    {
      std::lock_guard lock(mutex);
      // Counted and compared under one lock, so `most` is the true peak.
      most = std::max(most, ++inside);
    }
    // Keeps the pieces inside long enough to overlap; without it they might run one after another
    // and the peak stay below 3.
    std::this_thread::sleep_for(20ms);  // the blocking pool has room for a fourth
    int value = db.execAndGet("SELECT 1").getInt();
    std::lock_guard lock(mutex);
    --inside;
    return value;
  };
  std::vector<runtime::JoinHandle<int>> jobs;
  for (int i = 0; i < 8; ++i) jobs.push_back(handle().spawn(pool.run(work)));
  for (auto& job : jobs) EXPECT_EQ(job.wait().value(), 1);

  EXPECT_EQ(most, 3);
  EXPECT_EQ(pool.size(), 3u);
  // No waiting is needed: run returns a connection to the pool before its caller sees the result.
  EXPECT_EQ(pool.idle(), 3u);
}

TEST_F(PoolTest, WaitingForAConnectionEndsAfterTheAcquireTimeout) {
  PoolOptions options;
  options.acquire_timeout = 100ms;
  // max_connections is 1 by default, so the held work takes the only connection.
  Pool pool = connect(options);
  Gate gate;
  auto holder = start_held(pool, gate);
  ASSERT_TRUE(gate.wait_for_inside(1));

  auto nothing = [](SQLite::Database&) -> Result<void> { return {}; };
  auto late = run(pool, nothing);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().full(), "pool timed out while waiting for an open connection");

  gate.open();
  EXPECT_TRUE(holder.wait().has_value());
  EXPECT_TRUE(run(pool, nothing).has_value()) << "nothing is retried, but the pool goes on";
}

TEST_F(PoolTest, AWaiterGetsTheConnectionWhenItIsReturned) {
  Pool pool = connect(PoolOptions{});
  Gate gate;
  auto holder = start_held(pool, gate);
  ASSERT_TRUE(gate.wait_for_inside(1));

  std::atomic<bool> ran = false;
  auto second = [&ran](SQLite::Database&) -> Result<void> {
    ran = true;
    return {};
  };
  auto waiting = handle().spawn(pool.run(second));
  // Time for work that was wrongly let in to show itself, far below the default acquire timeout of
  // 30 seconds.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(ran.load());
  gate.open();
  EXPECT_TRUE(waiting.wait().has_value());
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(holder.wait().has_value());
  // The waiter was served by the returned connection, not by a second one.
  EXPECT_EQ(pool.size(), 1u);
}

TEST_F(PoolTest, IdleConnectionsAreClosedAfterTheIdleTimeout) {
  PoolOptions options;
  options.idle_timeout = 50ms;
  Pool pool = connect(options);
  // connect opened one connection and no work runs meanwhile, so the pool has to close it unasked.
  EXPECT_TRUE(eventually([&] { return pool.size() == 0; }));

  auto query = [](SQLite::Database& db) -> Result<int> {
    return db.execAndGet("SELECT 7").getInt();
  };
  EXPECT_EQ(run(pool, query).value(), 7) << "a new connection opens on demand";
}

TEST_F(PoolTest, ConnectionsAreReusedUntilTheirLifetimeEnds) {
  auto mark = [](SQLite::Database& db) -> Result<void> {
    db.exec("CREATE TEMP TABLE marker (x)");
    return {};
  };
  auto marked = [](SQLite::Database& db) -> Result<bool> { return has_marker(db); };

  Pool lasting = connect(PoolOptions{});
  ASSERT_TRUE(run(lasting, mark).has_value());
  EXPECT_TRUE(run(lasting, marked).value()) << "the same connection came back";

  PoolOptions short_lived;
  short_lived.max_lifetime = 1ms;
  ConnectionOptions other = connection_options();
  other.file = dir_ / "other.db";
  Pool expiring = connect(short_lived, other);
  ASSERT_TRUE(run(expiring, mark).has_value());
  // Longer than the lifetime of 1 ms, so the marked connection has expired when the next work asks
  // for one.
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(run(expiring, marked).value()) << "an old connection is not handed out again";
}

TEST_F(PoolTest, WorkThatLeavesATransactionOpenDoesNotPassItOn) {
  Pool pool = connect(PoolOptions{});
  auto forgetful = [](SQLite::Database& db) -> Result<void> {
    db.exec("BEGIN; CREATE TEMP TABLE marker (x);");
    return {};
  };
  ASSERT_TRUE(run(pool, forgetful).has_value());
  auto next = [](SQLite::Database& db) -> Result<bool> {
    // Autocommit is off inside a transaction, so nonzero means that none is open. The marker was
    // made inside the transaction and is gone whether the pool rolled back or opened a new
    // connection; both pass.
    return sqlite3_get_autocommit(db.getHandle()) != 0 && !has_marker(db);
  };
  EXPECT_TRUE(run(pool, next).value());
}

TEST_F(PoolTest, SqlErrorsOfTheWorkBecomeErrors) {
  Pool pool = connect(PoolOptions{});
  auto broken = [](SQLite::Database& db) -> Result<int> {
    // execAndGet throws here, and run turns the exception into an error with SQLite's own text.
    return db.execAndGet("SELEC 1").getInt();
  };
  auto result = run(pool, broken);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().full(), "near \"SELEC\": syntax error");
  auto fine = [](SQLite::Database& db) -> Result<int> {
    return db.execAndGet("SELECT 2").getInt();
  };
  EXPECT_EQ(run(pool, fine).value(), 2);
}

TEST_F(PoolTest, ALockedDatabaseWaitsForTheBusyTimeoutAndThenFails) {
  ConnectionOptions options = connection_options();
  options.busy_timeout = 100ms;
  Pool pool = connect(PoolOptions{}, options);
  auto create = [](SQLite::Database& db) -> Result<void> {
    db.exec("CREATE TABLE t (x)");
    return {};
  };
  ASSERT_TRUE(run(pool, create).has_value());

  SQLite::Database other(options.file, SQLite::OPEN_READWRITE);
  // Holds the write lock from outside the pool, so the insert below waits its 100 ms and then
  // fails.
  other.exec("BEGIN EXCLUSIVE");
  auto write = [](SQLite::Database& db) -> Result<void> {
    db.exec("INSERT INTO t VALUES (1)");
    return {};
  };
  auto blocked = run(pool, write);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().full(), "database is locked");

  other.exec("COMMIT");
  EXPECT_TRUE(run(pool, write).has_value());
}

TEST_F(PoolTest, AClosedPoolRefusesWorkAndEndsWaits) {
  Pool pool = connect(PoolOptions{});
  Gate gate;
  auto holder = start_held(pool, gate);
  ASSERT_TRUE(gate.wait_for_inside(1));
  auto nothing = [](SQLite::Database&) -> Result<void> { return {}; };
  auto waiting = handle().spawn(pool.run(nothing));
  // Lets the second piece start waiting first, so that close has a wait to end and not just a new
  // call to refuse.
  std::this_thread::sleep_for(20ms);

  // Gives close(), which yields void, the Result that block_on is handed elsewhere. The copy `p`
  // reaches the same pool, so closing it closes `pool`.
  auto close = [](Pool p) -> asio::awaitable<Result<void>> {
    co_await p.close();
    co_return Result<void>{};
  };
  ASSERT_TRUE(block_on(handle(), close(pool)).has_value());
  const std::string closed = "attempted to acquire a connection on a closed pool";
  auto ended = waiting.wait();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().full(), closed);
  EXPECT_EQ(run(pool, nothing).error().full(), closed);

  // Opened only after the close: work already under way still finishes with success.
  gate.open();
  EXPECT_TRUE(holder.wait().has_value());
  EXPECT_EQ(pool.size(), 0u) << "the connection in use was closed when it came back";
}

}  // namespace
}  // namespace sv::core::db
