#include "core/db/init.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <set>
#include <system_error>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/db/migrations.h"
#include "core/db/query_indexes.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::db {

namespace {

// "file:" followed by the path's UTF-8 text with every byte outside the
// unreserved set and "/" percent-encoded, so that "?" or "#" in a folder name
// stays part of the path. A Windows path goes in as "/C:/folder/file", the
// form SQLite reads as a drive path.
std::string file_uri(const std::filesystem::path& file) {
  std::string uri = "file:";
#ifdef _WIN32
  std::string path = "/" + core::fs::path_utf8(file);
  std::replace(path.begin(), path.end(), '\\', '/');
  const bool drive = path.size() >= 3 && path[2] == ':';
  if (drive) {
    uri += path.substr(0, 3);
    path.erase(0, 3);
  }
#else
  const std::string& path = file.native();
#endif
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", byte);
    }
  }
  return uri;
}

// Whether the database at `file` has any schema, and the columns of its
// migration ledger, read without changing anything: opened read-only and
// immutable, which takes no lock and creates no journal, "-wal" or "-shm"
// file.
struct Contents {
  bool has_schema = false;
  std::set<std::string> ledger_columns;
};

Result<Contents> read_contents(const std::filesystem::path& file) {
  try {
    SQLite::Database db(file_uri(file) + "?immutable=1", SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    Contents contents;
    contents.has_schema = db.execAndGet("SELECT count(*) FROM sqlite_master").getInt64() > 0;
    SQLite::Statement columns(db, "SELECT name FROM pragma_table_info(?)");
    columns.bind(1, std::string(kMigrationLedgerTable));
    while (columns.executeStep()) contents.ledger_columns.insert(columns.getColumn(0).getString());
    return contents;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// A database file is taken when it is missing or empty (no schema at all), or
// when it holds this program's migration ledger; anything else belongs to
// someone else and is refused before a pragma or a table touches it.
Result<void> check_database_is_ours(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error == std::errc::no_such_file_or_directory || (!error && size == 0)) return {};
  SV_TRY(Contents contents, read_contents(file));
  if (!contents.has_schema) return {};
  static constexpr std::array<std::string_view, 6> kLedgerColumns = {
      "version", "description", "installed_on", "success", "checksum", "execution_time"};
  const bool ours =
      std::all_of(kLedgerColumns.begin(), kLedgerColumns.end(), [&](std::string_view column) {
        return contents.ledger_columns.contains(std::string(column));
      });
  if (ours) return {};
  return fail(
      "the file holds another program's database (tables without this program's migration "
      "ledger); it was left unchanged");
}

// Whether the item table is short enough that its list query indexes are
// built in a moment. Items enter with rising rowids, so the largest rowid
// bounds the row count and is read from the end of the table at once.
bool history_is_short(SQLite::Database& db) {
  return db.execAndGet("SELECT COALESCE(MAX(rowid), 0) FROM clipboard_items").getInt64() <=
         kShortHistoryItems;
}

}  // namespace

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
  // A search or a count on a long history reads a good part of the file; the
  // default 2 MiB page cache keeps little of it and every read copies pages
  // from the kernel. Each connection keeps up to 64 MiB of pages, and the
  // file is read through a memory map of up to 4 GiB (SQLite caps it at its
  // build's limit), which shares the kernel's cache among connections.
  options.sizing_pragmas = {
      {"cache_size", "-65536"},
      {"mmap_size", "4294967296"},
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
  if (auto ours = check_database_is_ours(file); !ours) {
    co_return fail(std::move(ours.error()).context("failed to open sqlite database at " + shown));
  }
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
  // A short history gets its list query indexes at once; a longer one is
  // left to the background build, so that opening never waits for them.
  // Without them (a full disk, say) the history still answers, only more
  // slowly, so it opens all the same.
  auto index = [](SQLite::Database& db) -> Result<void> {
    if (!history_is_short(db)) return {};
    return ensure_item_query_indexes(db);
  };
  if (auto indexed = co_await pool->run(std::move(index)); !indexed) {
    log::warn(log::target::kDbInit, "{}; the lists answer more slowly without them",
              indexed.error().full());
  }
  log::info(log::target::kDbInit, "sqlite pool ready at {}", shown);
  co_return std::move(*pool);
}

}  // namespace sv::core::db
