/*
 * Opens SQLite files with restrictive settings and decides whether a database has the schema that
 * the migrations produce. The schema check renders sqlite_master as text and compares it with the
 * same rendering of an in-memory database migrated to the wanted version. Those reference texts
 * are cached for the life of the process, behind a mutex. The check works on a connection that is
 * already open, so opening, with its integrity check, comes first. Exceptions from SQLiteCpp are
 * caught here and returned as failed Results.
 */
#include "core/backup/archive_db.h"

#include <sqlite3.h>

#include <exception>
#include <map>
#include <mutex>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/db/migrations.h"
#include "core/db/query_indexes.h"
#include "core/fs/path_text.h"

namespace sv::core::backup {

namespace {

// Whether the entry is one of the list query indexes that the store adds
// outside the migrations, exactly as the store defines it: a backup taken
// from a store that has them matches the migrated schema as well.
bool is_store_query_index(const std::string& type, const std::string& name,
                          const std::string& sql) {
  if (type != "index") return false;
  for (const db::QueryIndex& index : db::item_query_indexes()) {
    if (name != index.name) continue;
    // SQLite leaves IF NOT EXISTS out of the text it stores, so "CREATE INDEX IF NOT EXISTS a ON
    // t(b)" has to be compared as "CREATE INDEX a ON t(b)".
    std::string stored(index.definition);
    constexpr std::string_view kIfNotExists = "IF NOT EXISTS ";
    if (const auto at = stored.find(kIfNotExists); at != std::string::npos) {
      stored.erase(at, kIfNotExists.size());
    }
    // A known name with another definition returns false, so the index stays in the rendering and
    // makes the schemas differ.
    return sql == stored;
  }
  return false;
}

// Writes each entry as "type name on table", its SQL and a blank line. Sorting by type and name
// keeps the order of creation out of the comparison.
std::string schema_of(SQLite::Database& db) {
  std::string out;
  SQLite::Statement query(db,
                          "SELECT type, name, tbl_name, sql FROM sqlite_master "
                          "WHERE name NOT LIKE 'sqlite_stat%' ORDER BY type, name");
  while (query.executeStep()) {
    const std::string sql = query.getColumn(3).isNull() ? "" : query.getColumn(3).getString();
    if (is_store_query_index(query.getColumn(0).getString(), query.getColumn(1).getString(), sql)) {
      continue;
    }
    out += query.getColumn(0).getString() + " " + query.getColumn(1).getString() + " on " +
           query.getColumn(2).getString() + "\n";
    // SQLite stores no SQL for the indexes it makes itself for UNIQUE and PRIMARY KEY constraints;
    // the placeholder still records that they exist.
    out += query.getColumn(3).isNull() ? "(no sql)"
                                       : with_lf_line_ends(query.getColumn(3).getString());
    out += "\n\n";
  }
  return out;
}

// The schema of a new item database after the first `count` migrations,
// built once per count in memory.
Result<std::string> schema_after(std::size_t count) {
  static std::mutex mutex;
  static std::map<std::size_t, Result<std::string>> built;
  // The lock is held through the build, so concurrent callers wait instead of building the same
  // schema twice. A failed build is cached as well.
  std::lock_guard lock(mutex);
  auto found = built.find(count);
  if (found != built.end()) return found->second;
  Result<std::string> schema = [count]() -> Result<std::string> {
    try {
      SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      // Needs count to be at most the number of migrations; check_item_database_schema tests this
      // before calling.
      SV_TRY(db::run_migrations(db, db::item_database_migrations().first(count)));
      return schema_of(db);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }();
  built.emplace(count, schema);
  return schema;
}

}  // namespace

std::string with_lf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows, so "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

Result<std::unique_ptr<SQLite::Database>> open_archive_database(const std::filesystem::path& file,
                                                                ArchiveAccess access) {
  const std::string context =
      fmt::format("failed to open backup database at {}", core::fs::path_utf8(file));
  std::unique_ptr<SQLite::Database> db;
  try {
    const int flags =
        access == ArchiveAccess::ReadOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE;
    // Neither set of flags includes OPEN_CREATE, so a missing file is an error. The last argument
    // lets a locked database be retried for up to 5000 ms.
    db = std::make_unique<SQLite::Database>(core::fs::path_utf8(file), flags, 5000);
    if (sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) {
      return fail(Error("the defensive mode is not available").context(context));
    }
    db->exec("PRAGMA trusted_schema = OFF");
    // Foreign key enforcement belongs to the connection, not the file, so it is set on every open.
    db->exec("PRAGMA foreign_keys = ON");
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(context));
  }
  try {
    // A sound database gives the single row "ok"; other rows describe problems, and the first one
    // ends the check. The separate try block reports an exception here as damage, not as a failure
    // to open.
    SQLite::Statement check(*db, "PRAGMA integrity_check");
    while (check.executeStep()) {
      if (check.getColumn(0).getString() != "ok") return fail(std::string(kDamagedDatabase));
    }
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(kDamagedDatabase)));
  }
  return db;
}

Result<void> check_item_database_schema(SQLite::Database& db, std::optional<std::int64_t> version) {
  const auto migrations = db::item_database_migrations();
  const std::int64_t upto = version.value_or(static_cast<std::int64_t>(migrations.size()));
  // With 5 migrations, 0 to 5 are accepted while -1 and 6 are refused. This also keeps the cast to
  // size_t below in range.
  if (upto < 0 || upto > static_cast<std::int64_t>(migrations.size())) {
    return fail(Error(fmt::format("migration {} is unknown to this version", upto))
                    .context(std::string(kIncompatibleDatabase)));
  }
  auto expected = schema_after(static_cast<std::size_t>(upto));
  if (!expected) {
    // A failure to build the reference says nothing about the database under test, so it is not
    // reported as incompatible.
    return fail(std::move(expected.error()).context("failed to build the item schema"));
  }
  try {
    if (schema_of(db) != *expected) {
      return fail(Error("the schema differs from this version's")
                      .context(std::string(kIncompatibleDatabase)));
    }
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(kIncompatibleDatabase)));
  }
  return {};
}

}  // namespace sv::core::backup
