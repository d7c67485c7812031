/*
 * Opens real database files in temporary folders and checks what opening leaves behind: connection
 * settings, schema and ledger, log lines, error texts, and the bytes of refused files. Most tests
 * use the fixture, which runs the opening coroutine to its end on its own runtime and then looks
 * at the file from outside the pool. The read-only test calls open_connection in a child process
 * instead, because file modes depend on the user. The last test checks that db_pool waits while a
 * replacement holds DbState.
 */
#include "core/db/init.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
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
  // A folder name that a URI would otherwise cut short or garble.
  std::filesystem::path file() const { return dir_ / "数据 #1%" / "clipboard.db"; }

  // Opening does not create folders, so the parent of file() has to exist before a test calls
  // open().
  void SetUp() override { std::filesystem::create_directories(file().parent_path()); }

  Result<Pool> open(std::uint32_t max_connections = 3) {
    return block_on(handle(), db_open_item_database(handle(), file(), max_connections));
  }

  // Takes the pool by value, so the coroutine frame keeps its own handle until close() has
  // finished.
  static asio::awaitable<Result<void>> close(Pool pool) {
    co_await pool.close();
    co_return Result<void>{};
  }

  // Joins the schema and the ledger rows into one text, so that a single comparison shows a
  // changed table as well as a migration that was recorded again.
  std::string ledger_and_schema() {
    auto db = test_support::open_item_connection(file());
    std::string out = test_support::schema_dump(*db);
    // Without ORDER BY, SQL promises no row order, and two equal ledgers could give different
    // texts.
    SQLite::Statement ledger(*db, "SELECT * FROM schema_migrations ORDER BY version");
    while (ledger.executeStep()) {
      for (int i = 0; i < ledger.getColumnCount(); ++i)
        out += ledger.getColumn(i).getString() + "|";
      out += "\n";
    }
    return out;
  }

  sv::testing::TempDir dir_;
  // Declared after dir_ and so destroyed before it: the runtime is gone by the time the folder
  // object is destroyed.
  std::unique_ptr<runtime::Runtime> runtime_ = test_support::start_runtime();
};

TEST_F(ItemDatabase, ANewFileGetsEveryConnectionSettingAndTheSchema) {
  sv::testing::CapturedLog log;
  auto pool = open();
  ASSERT_TRUE(pool.has_value()) << pool.error().full();

  // Runs on a connection of the pool, because synchronous, foreign_keys, busy_timeout and
  // cache_size belong to a connection and a separate one would show its own values. The expected
  // cache_size of -65536 KiB is 64 MiB.
  auto settings = [](SQLite::Database& db) -> Result<std::string> {
    std::string out;
    for (const char* pragma : {"auto_vacuum", "journal_mode", "synchronous", "foreign_keys",
                               "busy_timeout", "cache_size"}) {
      out += std::string(pragma) + "=" +
             db.execAndGet(std::string("PRAGMA ") + pragma).getString() + " ";
    }
    // The memory map as granted: SQLite's build caps it.
    out += db.execAndGet("PRAGMA mmap_size").getInt64() > 0 ? "mapped" : "unmapped";
    return out;
  };
  // auto_vacuum 2 is INCREMENTAL; synchronous 1 is NORMAL; a negative cache
  // size is in KiB.
  EXPECT_EQ(block_on(handle(), pool->run(settings)).value(),
            "auto_vacuum=2 journal_mode=wal synchronous=1 foreign_keys=1 busy_timeout=5000 "
            "cache_size=-65536 mapped");

  const PoolOptions& options = pool->options();
  EXPECT_EQ(options.max_connections, 3u);
  EXPECT_EQ(options.acquire_timeout, 30s);
  EXPECT_EQ(options.idle_timeout, 600s);
  EXPECT_EQ(options.max_lifetime, 1800s);
  EXPECT_TRUE(options.test_before_acquire);

  auto db = test_support::open_item_connection(file());
  EXPECT_EQ(test_support::schema_dump(*db), test_support::expected_schema());
  // Compares the whole list, so a captured warning about the query indexes would fail the test
  // too.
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
  // Closes the first pool before the snapshot, so that the second open starts from a file that
  // this pool no longer uses.
  ASSERT_TRUE(block_on(handle(), close(*first)).has_value());
  std::string before = ledger_and_schema();

  // Capturing starts after the first open; the single line expected below therefore belongs to the
  // second one.
  sv::testing::CapturedLog log;
  ASSERT_TRUE(open().has_value());
  EXPECT_EQ(ledger_and_schema(), before);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ItemDatabase, AFileThatIsNotADatabaseIsRefusedAndKept) {
  // The text does not begin with SQLite's header string, which is why SQLite reports that the file
  // is not a database.
  const std::string bytes = "these are somebody's notes, not a database\n";
  sv::testing::write_file(file(), bytes);
  auto pool = open();
  ASSERT_FALSE(pool.has_value());
  // message() is the outer context alone, while full() adds the cause after a colon.
  EXPECT_EQ(pool.error().message(),
            "failed to open sqlite database at " + core::fs::path_utf8(file()));
  EXPECT_EQ(pool.error().full(), "failed to open sqlite database at " +
                                     core::fs::path_utf8(file()) + ": file is not a database");
  EXPECT_EQ(sv::testing::read_file(file()), bytes);
}

TEST_F(ItemDatabase, AnotherProgramsDatabaseIsRefusedBeforeAnythingIsWritten) {
  const std::string refused =
      "failed to open sqlite database at " + core::fs::path_utf8(file()) +
      ": the file holds another program's database (tables without this program's migration "
      "ledger); it was left unchanged";
  struct Case {
    const char* what;
    const char* schema;
  };
  // Each schema looks foreign in a different way: a familiar table name does not make a file ours,
  // nor does a schema_migrations table with other columns, and a view counts as a schema even
  // without a table.
  const Case cases[] = {
      {"tables of its own", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"},
      {"a table named like ours", "CREATE TABLE clipboard_items (x)"},
      {"a ledger of another tool", "CREATE TABLE schema_migrations (version TEXT PRIMARY KEY)"},
      {"only a view", "CREATE VIEW answer AS SELECT 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new file; on the first pass there is nothing to remove, which is not
    // an error.
    std::filesystem::remove(file());
    {
      // The inner scope closes this connection before the bytes are read, so the snapshot and the
      // open below meet a finished file.
      SQLite::Database other(file(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      other.exec(c.schema);
    }
    const std::string before = sv::testing::read_file(file());
    auto pool = open();
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().full(), refused);
    EXPECT_EQ(sv::testing::read_file(file()), before);
    // Switching to WAL would create the first two files and a rollback transaction the third, so a
    // leftover would show that the refusal came too late.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      EXPECT_FALSE(std::filesystem::exists(file().string() + suffix)) << suffix;
    }
  }

  // An empty file is nobody's yet: it becomes the item database.
  std::filesystem::remove(file());
  sv::testing::write_file(file(), "");
  auto pool = open();
  ASSERT_TRUE(pool.has_value()) << pool.error().full();
  ASSERT_TRUE(block_on(handle(), close(*pool)).has_value());
}

#ifndef _WIN32
// Runs `body` in a child process as a user that file modes apply to (root
// ignores them) and answers its exit status.
int run_as_plain_user(const std::filesystem::path& dir, const std::function<int()>& body) {
  constexpr uid_t kNobody = 65534;
  // Root hands the files to the user that the child becomes. That user must own the folder as
  // well, since SQLite creates its WAL files there; the iterator does not yield the folder itself,
  // hence the separate call.
  if (::geteuid() == 0) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      [[maybe_unused]] const int owned = ::chown(entry.path().c_str(), kNobody, kNobody);
    }
    [[maybe_unused]] const int owned = ::chown(dir.c_str(), kNobody, kNobody);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The group changes first, because a process that has given up root may no longer change it.
    // Status 100 lies outside the codes that the test's body returns. _exit skips the exit
    // handlers and the stdio buffers inherited from the parent, which would otherwise run or be
    // flushed twice.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was ended by a signal has no exit status and gives -1, which matches no expected
  // code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadOnlyItemDatabase, IsRefusedWithoutLeavingFilesAndOpensOnceWritable) {
  sv::testing::TempDir dir;
  const auto file = dir / "clipboard.db";
  // Creates the migrated database and closes it at once, before the mode changes.
  test_support::migrated_item_connection(file).reset();
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // Answers 0 when the outcome is the expected one, where an empty text means that opening must
  // succeed. Otherwise 1 is an unexpected failure, 2 an unexpected success and 3 a different
  // error. Exit codes carry the result because a gtest failure in the child would not reach the
  // parent.
  const auto opens = [&](std::string_view expected_error) {
    return run_as_plain_user(dir.path(), [&] {
      auto db = open_connection(item_database_connection_options(file));
      if (expected_error.empty()) return db ? 0 : 1;
      if (db) return 2;
      return db.error().full() == expected_error ? 0 : 3;
    });
  };
  EXPECT_EQ(opens("attempt to write a readonly database: the file is read-only"), 0);
  for (const char* suffix : {"-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(file.string() + suffix)) << suffix;
  }
  // Adds to the mode instead of replacing it, so the read bits stay.
  std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(opens(""), 0);
}
#endif

TEST_F(ItemDatabase, AMissingFolderIsReported) {
  // SetUp creates only the folder of file(), so this one does not exist.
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

  // Takes the state as a parameter rather than capturing it: a coroutine lambda's captures live in
  // the closure object, not in the coroutine frame.
  auto current_file = [](DbState& s) -> asio::awaitable<Result<std::filesystem::path>> {
    Pool pool = co_await db_pool(s);
    co_return pool.file();
  };
  EXPECT_EQ(block_on(handle(), current_file(state)).value(), file());

  // A replacement holds the state while it works; db_pool waits for it.
  auto [locked, holds_lock] = runtime::make_oneshot<bool>();
  // The first channel tells the test that the lock is held, the second lets the replacement go on.
  auto [release, released] = runtime::make_oneshot<bool>();
  auto replace = [](DbState& s, Pool replacement, runtime::OneshotSender<bool> held,
                    runtime::OneshotReceiver<bool> go) -> asio::awaitable<Result<void>> {
    // Held until the coroutine ends, so no one else gets the state between the signal and the
    // swap.
    auto access = co_await s.lock();
    held.send(true);
    co_await go.receive();
    access.pool() = std::move(replacement);
    co_return Result<void>{};
  };
  auto replacing =
      handle().spawn(replace(state, *new_pool, std::move(locked), std::move(released)));
  // Without this wait the question below could reach the state first and answer with the old file.
  ASSERT_TRUE(holds_lock.blocking_receive());
  auto asked = handle().spawn(current_file(state));
  // Gives the question time to reach the held lock. The expected answer does not depend on it,
  // since a late question finds the new pool as well.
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
