#pragma once

// Opening the item database "clipboard.db": the connection settings of every
// pool connection, the pool settings, and the migrations run before the pool
// is handed out.

#include <cstdint>
#include <filesystem>

#include <asio/awaitable.hpp>

#include "core/db/pool.h"
#include "core/error.h"
#include "core/runtime/runtime.h"

namespace sv::core::db {

// The connection settings of the item database at `file`: created when
// missing, a 5 second busy timeout, and the pragmas in this order:
// auto_vacuum INCREMENTAL (before the first table exists, or it cannot take
// effect), journal_mode WAL, synchronous NORMAL, foreign_keys ON.
[[nodiscard]] ConnectionOptions item_database_connection_options(std::filesystem::path file);

// The pool settings: at most `max_connections` (0 is raised to 1),
// connections opened on demand, a 30 second acquire timeout, a 600 second
// idle timeout, a 1800 second lifetime, each connection checked before use.
[[nodiscard]] PoolOptions item_database_pool_options(std::uint32_t max_connections);

// Item tables up to this many rows get their missing list query indexes when
// the database opens; longer ones wait for the background build.
inline constexpr std::int64_t kShortHistoryItems = 10000;

// Opens the pool on `file` (whose folder must exist), brings the schema up to
// date, creates the missing list query indexes of a short history
// (query_indexes.h; a failure there is logged as a warning and the pool is
// handed out) and logs "sqlite pool ready at <file>". A file that holds a
// schema but not this program's migration ledger is another program's
// database: it is refused before anything is written to it. Failures:
// "failed to open sqlite database at <file>" or "failed to run sqlite
// migrations", with the cause.
[[nodiscard]] asio::awaitable<Result<Pool>> db_open_item_database(runtime::RuntimeHandle runtime,
                                                                  std::filesystem::path file,
                                                                  std::uint32_t max_connections);

}  // namespace sv::core::db
