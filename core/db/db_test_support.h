#pragma once

// Helpers shared by the database tests.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core/db/init.h"
#include "core/db/models.h"
#include "core/db/pool.h"
#include "core/runtime/runtime.h"
#include "core/time/rfc3339.h"

namespace sv::core::db::test_support {

// The instant of an RFC 3339 text that the test knows to be valid.
inline time::UtcTime at(const char* text) { return time::parse_rfc3339(text).value(); }

inline std::unique_ptr<runtime::Runtime> start_runtime() {
  auto runtime = runtime::start_core_runtime();
  EXPECT_TRUE(runtime.has_value());
  return std::move(*runtime);
}

// A connection with the item database's settings, outside any pool.
inline std::unique_ptr<SQLite::Database> open_item_connection(const std::filesystem::path& file) {
  auto db = open_connection(item_database_connection_options(file));
  EXPECT_TRUE(db.has_value()) << db.error().full();
  return std::move(*db);
}

// A connection to the item database at `file` (created when missing) in the
// form the store opens it: every migration applied and the list query
// indexes created.
std::unique_ptr<SQLite::Database> migrated_item_connection(const std::filesystem::path& file);

// A text item whose content is also its search text and summary, created
// and updated `minute` minutes after 2024-05-01T10:00:00Z, with a content
// hash of its own.
ClipboardItem text_item(std::string id, std::string text, int minute = 0);

// Records the SQL text of every statement a connection runs, once each run
// ends.
class StatementTrace {
 public:
  explicit StatementTrace(SQLite::Database& db);
  ~StatementTrace();
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  [[nodiscard]] std::vector<std::string> starting_with(std::string_view prefix) const;
  [[nodiscard]] std::size_t size() const { return statements_.size(); }

 private:
  static int record(unsigned event, void* self, void* statement, void* detail);
  SQLite::Database& db_;
  std::vector<std::string> statements_;
};

// Every entry of sqlite_master (all but its root pages), sorted by type and
// name, with line ends as LF:
//   <type> <name> on <table>
//   <sql, or "(no sql)">
//   <blank line>
std::string schema_dump(SQLite::Database& db);

// The schema that a database of the current version has.
std::string expected_schema();

}  // namespace sv::core::db::test_support
