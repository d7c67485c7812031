/*
 * Builds migrated databases and sample items for the tests, records the statements a connection
 * runs, and renders a schema as text that can be compared with the expected one. Functions that
 * return a value report problems through EXPECT, because GoogleTest's ASSERT macros need a
 * function returning void.
 */
#include "core/db/db_test_support.h"

#include <sqlite3.h>

#include <cstdlib>

#include <SQLiteCpp/Statement.h>

#include "core/db/migrations.h"
#include "core/db/query_indexes.h"
#include "testing/temp_dir.h"

namespace sv::core::db::test_support {

namespace {
// SQLite keeps the line ends of a CREATE statement as written, so CRLF in its source would show up
// in the dump. "a\r\nb" becomes "a\nb".
std::string with_lf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}
}  // namespace

std::unique_ptr<SQLite::Database> migrated_item_connection(const std::filesystem::path& file) {
  auto db = open_item_connection(file);
  // Has to run before the index step, since the indexes need the tables that the migrations
  // create.
  auto migrated = run_migrations(*db, item_database_migrations());
  EXPECT_TRUE(migrated.has_value()) << migrated.error().full();
  auto indexed = ensure_item_query_indexes(*db);
  EXPECT_TRUE(indexed.has_value()) << indexed.error().full();
  return db;
}

ClipboardItem text_item(std::string id, std::string text, int minute) {
  const time::UtcTime at =
      time::parse_rfc3339("2024-05-01T10:00:00Z").value() + std::chrono::minutes(minute);
  ClipboardItem item{.id = std::move(id),
                     .kind = ClipboardKind::Text,
                     .content = text,
                     .search_text = text,
                     .summary = text,
                     .size = static_cast<std::int64_t>(text.size()),
                     .platform = Platform::Linux,
                     .created_at = at,
                     .updated_at = at};
  // Built from the id and not from the text, so two items with the same text still have different
  // hashes.
  item.content_hash = "hash-" + item.id;
  return item;
}

// SQLite keeps the raw `this` pointer and one trace callback per connection: a second trace on the
// same connection replaces the first.
StatementTrace::StatementTrace(SQLite::Database& db) : db_(db) {
  sqlite3_trace_v2(db_.getHandle(), SQLITE_TRACE_PROFILE, &StatementTrace::record, this);
}

// Unregisters the callback, which would otherwise be called with a destroyed object. The
// connection therefore has to outlive the trace.
StatementTrace::~StatementTrace() { sqlite3_trace_v2(db_.getHandle(), 0, nullptr, nullptr); }

std::vector<std::string> StatementTrace::starting_with(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& sql : statements_) {
    if (sql.starts_with(prefix)) found.push_back(sql);
  }
  return found;
}

int StatementTrace::record(unsigned, void* self, void* statement, void*) {
  // The text as it was prepared, with its placeholders and not the bound values.
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  static_cast<StatementTrace*>(self)->statements_.emplace_back(sql ? sql : "");
  return 0;
}

std::string schema_dump(SQLite::Database& db) {
  std::string out;
  SQLite::Statement query(
      db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  while (query.executeStep()) {
    out += query.getColumn(0).getString() + " " + query.getColumn(1).getString() + " on " +
           query.getColumn(2).getString() + "\n";
    // Indexes that SQLite creates itself for UNIQUE or PRIMARY KEY constraints have NULL here.
    out += query.getColumn(3).isNull() ? "(no sql)" : with_lf(query.getColumn(3).getString());
    out += "\n\n";
  }
  return out;
}

std::string expected_schema() {
  const char* source = std::getenv("SV_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "SV_SOURCE_DIR is not set";
  // A missing variable has already failed the test above; the fallback only avoids building a path
  // from a null pointer.
  return sv::testing::read_file(std::filesystem::path(source ? source : ".") /
                                "core/db/schema.expected");
}

}  // namespace sv::core::db::test_support
