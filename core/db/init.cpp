#include "core/db/init.h"

#include <algorithm>

#include "core/db/migrations.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::db {

namespace {}

ConnectionOptions item_database_connection_options(std::filesystem::path file) {
  ConnectionOptions options;
  options.file = std::move(file);
  options.create_if_missing = true;
  options.busy_timeout = std::chrono::seconds(5);
  options.pragmas = {
      {"auto_vacuum", "INCREMENTAL"},
      {"journal_mode", "WAL"},
      {"synchronous", "NORMAL"},
      {"foreign_keys", "ON"},
  };
  return options;
}

PoolOptions item_database_pool_options(std::uint32_t max_connections) {
  PoolOptions options;
  options.max_connections = std::max<std::uint32_t>(max_connections, 1);
  options.acquire_timeout = std::chrono::seconds(30);
  options.idle_timeout = std::chrono::seconds(600);
  options.max_lifetime = std::chrono::seconds(1800);
  options.test_before_acquire = true;
  return options;
}

asio::awaitable<Result<Pool>> db_open_item_database(runtime::RuntimeHandle runtime,
                                                    std::filesystem::path file,
                                                    std::uint32_t max_connections) {
  std::string shown = core::fs::path_utf8(file);
  auto pool = co_await Pool::connect(runtime, item_database_connection_options(file),
                                     item_database_pool_options(max_connections));
  if (!pool) {
    co_return fail(std::move(pool.error()).context("failed to open sqlite database at " + shown));
  }
  auto migrate = [](SQLite::Database& db) {
    return run_migrations(db, item_database_migrations());
  };
  auto migrated = co_await pool->run(std::move(migrate));
  if (!migrated) {
    co_await pool->close();
    co_return fail(std::move(migrated.error()).context("failed to run sqlite migrations"));
  }
  log::info(log::target::kDbInit, "sqlite pool ready at {}", shown);
  co_return std::move(*pool);
}

}  // namespace sv::core::db
