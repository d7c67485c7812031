/*
 * Holds the parts of reading rows that need no template: mapping column names to indexes, building
 * error texts and logging skipped rows. Row's templated reads look a name up in the map made by
 * the constructor, then wrap a failure with column_failure. log_skipped_row reads the id back
 * through that same path.
 */
#include "core/db/row.h"

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::db {

namespace {}

Result<time::UtcTime> ColumnDecoder<time::UtcTime>::decode(const SQLite::Column& value) {
  auto parsed = time::parse_rfc3339(value.getString());
  // Row::decode adds the column name to this error later.
  if (!parsed) return fail(std::move(parsed).error().context("invalid date-time"));
  return *parsed;
}

std::string_view sql_type_name(int sql_type) {
  switch (sql_type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      // SQLITE_NULL and unlisted codes end here.
      return "NULL";
  }
}

// The map depends on the statement's columns, not on a row's values, so one Row serves a whole
// fetch loop.
Row::Row(SQLite::Statement& statement) : statement_(statement) {
  for (int i = 0; i < statement.getColumnCount(); ++i) {
    indexes_.emplace(statement.getColumnName(i), i);  // the first of equal names wins
  }
}

std::optional<int> Row::column_index(std::string_view column) const {
  auto found = indexes_.find(std::string(column));
  if (found == indexes_.end()) return std::nullopt;
  return found->second;
}

Error Row::column_failure(std::string_view column, Error cause) {
  return std::move(cause).context(fmt::format("failed to decode column `{}`", column));
}

Error Row::type_mismatch(bool optional, std::string_view type_name, int expected, int found) {
  return Error(fmt::format(
      "mismatched types; {}{} (as SQL type {}) is not compatible with SQL type {}",
      optional ? "optional " : "", type_name, sql_type_name(expected), sql_type_name(found)));
}

void log_skipped_row(const Row& row, const Error& error) {
  // The id identifies the row without showing any of its content.
  auto id = row.get_if_selected<std::string>("id");
  // A failed read (such as an id stored as INTEGER), a NULL and an unselected column all show as
  // "unknown".
  std::string shown = id && *id ? **id : "unknown";
  log::warn(log::target::kDbModels, "skipped a stored row that does not decode (id {}): {}", shown,
            error.full());
}

}  // namespace sv::core::db
