#include "core/db/init.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/state.h"
#include "core/fs/path_text.h"
#include "core/runtime/oneshot.h"
#include "testing/block_on.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using namespace std::chrono_literals;
using sv::testing::block_on;

class ItemDatabase : public ::testing::Test {
 protected:
  runtime::RuntimeHandle handle() const { return runtime_->handle(); }
  std::filesystem::path file() const { return dir_ / "db" / "clipboard.db"; }

  void SetUp() override { std::filesystem::create_directories(dir_ / "db"); }

  Result<Pool> open(std::uint32_t max_connections = 3) {
    return block_on(handle(), db_open_item_database(handle(), file(), max_connections));
  }

  static asio::awaitable<Result<void>> close(Pool pool) {
    co_await pool.close();
    co_return Result<void>{};
  }

  std::string ledger_and_schema() {
    auto db = test_support::open_item_connection(file());
    std::string out = test_support::schema_dump(*db);
    SQLite::Statement ledger(*db, "SELECT * FROM schema_migrations ORDER BY version");
    while (ledger.executeStep()) {
      for (int i = 0; i < ledger.getColumnCount(); ++i)
        out += ledger.getColumn(i).getString() + "|";
      out += "\n";
    }
    return out;
  }

  sv::testing::TempDir dir_;
  std::unique_ptr<runtime::Runtime> runtime_ = test_support::start_runtime();
};

TEST_F(ItemDatabase, ANewFileGetsEveryConnectionSettingAndTheSchema) {
  sv::testing::CapturedLog log;
  auto pool = open();
  ASSERT_TRUE(pool.has_value()) << pool.error().full();

  auto settings = [](SQLite::Database& db) -> Result<std::string> {
    std::string out;
    for (const char* pragma :
         {"auto_vacuum", "journal_mode", "synchronous", "foreign_keys", "busy_timeout"}) {
      out += std::string(pragma) + "=" +
             db.execAndGet(std::string("PRAGMA ") + pragma).getString() + " ";
    }
    return out;
  };
  // auto_vacuum 2 is INCREMENTAL; synchronous 1 is NORMAL.
  EXPECT_EQ(block_on(handle(), pool->run(settings)).value(),
            "auto_vacuum=2 journal_mode=wal synchronous=1 foreign_keys=1 busy_timeout=5000 ");

  const PoolOptions& options = pool->options();
  EXPECT_EQ(options.max_connections, 3u);
  EXPECT_EQ(options.acquire_timeout, 30s);
  EXPECT_EQ(options.idle_timeout, 600s);
  EXPECT_EQ(options.max_lifetime, 1800s);
  EXPECT_TRUE(options.test_before_acquire);

  auto db = test_support::open_item_connection(file());
  EXPECT_EQ(test_support::schema_dump(*db), test_support::expected_schema());
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"INFO skelvoran_core::db::init sqlite pool ready at " +
                                      core::fs::path_utf8(file())}));
}

TEST_F(ItemDatabase, AMaximumOfZeroConnectionsOpensAPoolOfOne) {
  EXPECT_EQ(item_database_pool_options(0).max_connections, 1u);
  auto pool = open(0);
  ASSERT_TRUE(pool.has_value());
  EXPECT_EQ(pool->options().max_connections, 1u);
}

TEST_F(ItemDatabase, ReopeningAMigratedDatabaseChangesNothing) {
  auto first = open();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(block_on(handle(), close(*first)).has_value());
  std::string before = ledger_and_schema();

  sv::testing::CapturedLog log;
  ASSERT_TRUE(open().has_value());
  EXPECT_EQ(ledger_and_schema(), before);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ItemDatabase, AFileThatIsNotADatabaseIsRefusedAndKept) {
  const std::string bytes = "these are somebody's notes, not a database\n";
  sv::testing::write_file(file(), bytes);
  auto pool = open();
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error().message(),
            "failed to open sqlite database at " + core::fs::path_utf8(file()));
  EXPECT_EQ(pool.error().full(), "failed to open sqlite database at " +
                                     core::fs::path_utf8(file()) + ": file is not a database");
  EXPECT_EQ(sv::testing::read_file(file()), bytes);
}

TEST_F(ItemDatabase, AMissingFolderIsReported) {
  auto missing = dir_ / "nowhere" / "clipboard.db";
  auto pool = block_on(handle(), db_open_item_database(handle(), missing, 3));
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error().full(), "failed to open sqlite database at " +
                                     core::fs::path_utf8(missing) +
                                     ": unable to open database file");
}

TEST_F(ItemDatabase, DbPoolHandsOutTheCurrentPoolAndWaitsBehindAReplacement) {
  auto old_pool = open();
  ASSERT_TRUE(old_pool.has_value());
  std::filesystem::create_directories(dir_ / "moved");
  auto new_pool =
      block_on(handle(), db_open_item_database(handle(), dir_ / "moved" / "clipboard.db", 3));
  ASSERT_TRUE(new_pool.has_value());
  DbState state(*old_pool);

  auto current_file = [](DbState& s) -> asio::awaitable<Result<std::filesystem::path>> {
    Pool pool = co_await db_pool(s);
    co_return pool.file();
  };
  EXPECT_EQ(block_on(handle(), current_file(state)).value(), file());

  // A replacement holds the state while it works; db_pool waits for it.
  auto [release, released] = runtime::make_oneshot<bool>();
  auto replace = [](DbState& s, Pool replacement,
                    runtime::OneshotReceiver<bool> go) -> asio::awaitable<Result<void>> {
    auto access = co_await s.lock();
    co_await go.receive();
    access.pool() = std::move(replacement);
    co_return Result<void>{};
  };
  auto replacing = handle().spawn(replace(state, *new_pool, std::move(released)));
  std::this_thread::sleep_for(20ms);
  auto asked = handle().spawn(current_file(state));
  std::this_thread::sleep_for(20ms);
  release.send(true);

  EXPECT_TRUE(replacing.wait().has_value());
  EXPECT_EQ(asked.wait().value(), dir_ / "moved" / "clipboard.db");
  auto kept = [](SQLite::Database& db) -> Result<int> {
    return db.execAndGet("SELECT count(*) FROM clipboard_items").getInt();
  };
  EXPECT_EQ(block_on(handle(), old_pool->run(kept)).value(), 0)
      << "a pool already taken still works";
}

}  // namespace
}  // namespace sv::core::db
