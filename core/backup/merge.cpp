/*
 * Copies clipboard data from a backup database into the live one inside a single transaction. Rows
 * travel as vectors of typed values: read whole from the backup, their times rewritten, then bound
 * by position to an insert on the live side. The keyed tables go first, so the groups and
 * applications that items refer to are there when the items arrive. Each item is then tested
 * against the live table, which already holds the items inserted before it. A return before the
 * commit destroys the open transaction, which rolls it back.
 */
#include "core/backup/merge.h"

#include <sqlite3.h>

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/db/uuid.h"
#include "core/time/rfc3339.h"

namespace sv::core::backup {

namespace {

// One stored value, whatever its storage class.
struct Value {
  int type = SQLITE_NULL;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob
};

using Row = std::vector<Value>;

// Copies text and blobs out of the column, because SQLite's pointers to them last only until the
// next step.
Value read_value(const SQLite::Column& column) {
  Value value{column.getType()};
  switch (value.type) {
    case SQLITE_INTEGER:
      value.integer = column.getInt64();
      break;
    case SQLITE_FLOAT:
      value.real = column.getDouble();
      break;
    case SQLITE_TEXT:
      value.bytes = column.getString();
      break;
    case SQLITE_BLOB:
      value.bytes.assign(static_cast<const char*>(column.getBlob()),
                         static_cast<std::size_t>(column.getBytes()));
      break;
    default:
      break;
  }
  return value;
}

void bind_value(SQLite::Statement& statement, int index, const Value& value) {
  switch (value.type) {
    case SQLITE_INTEGER:
      statement.bind(index, value.integer);
      break;
    case SQLITE_FLOAT:
      statement.bind(index, value.real);
      break;
    case SQLITE_TEXT:
      statement.bind(index, value.bytes);
      break;
    case SQLITE_BLOB:
      statement.bind(index, value.bytes.data(), static_cast<int>(value.bytes.size()));
      break;
    default:
      // Resetting a statement keeps its old bindings, so without this a NULL would repeat the
      // previous row's value.
      statement.bind(index);
      break;
  }
}

// Loads the whole result, so the read on the backup is finished before the caller writes.
// SQLiteCpp's exceptions become an Error under context.
Result<std::vector<Row>> read_rows(SQLite::Database& db, std::string_view sql,
                                   std::string_view context) {
  try {
    std::vector<Row> rows;
    SQLite::Statement query(db, std::string(sql));
    while (query.executeStep()) {
      Row row;
      for (int i = 0; i < query.getColumnCount(); ++i)
        row.push_back(read_value(query.getColumn(i)));
      rows.push_back(std::move(row));
    }
    return rows;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(context)));
  }
}

// Runs one prepared statement for each row. With INSERT OR IGNORE, a row whose key exists is
// dropped without an exception and counts as success.
Result<void> insert_rows(SQLite::Database& db, std::string_view sql, const std::vector<Row>& rows,
                         std::string_view context) {
  try {
    SQLite::Statement insert(db, std::string(sql));
    for (const Row& row : rows) {
      insert.reset();
      for (std::size_t i = 0; i < row.size(); ++i)
        bind_value(insert, static_cast<int>(i + 1), row[i]);
      insert.exec();
    }
    return {};
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(context)));
  }
}

// select and insert must name the same columns in the same order, since insert_rows binds the
// first value read to parameter 1, and so on.
struct Table {
  std::string_view select;
  std::string_view insert;
  std::string_view read_failure;
  std::string_view insert_failure;
  // Zero-based positions in select: created_at is the sixth column of clipboard_groups, hence 5.
  std::array<int, 2> time_columns;  // created_at, updated_at
};

constexpr Table kKeyedTables[] = {
    {"SELECT id, name, icon, is_hidden, sort_order, created_at, updated_at FROM clipboard_groups",
     "INSERT OR IGNORE INTO clipboard_groups (id, name, icon, is_hidden, sort_order, created_at, "
     "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
     "failed to read backup groups",
     "failed to import group",
     {5, 6}},
    {"SELECT id, name, icon_file, platform, created_at, updated_at FROM clipboard_apps",
     "INSERT OR IGNORE INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     "failed to read backup apps",
     "failed to import app",
     {4, 5}},
    {"SELECT cache_key, platform, icon_file, created_at, updated_at FROM file_type_icons",
     "INSERT OR IGNORE INTO file_type_icons (cache_key, platform, icon_file, created_at, "
     "updated_at) VALUES (?, ?, ?, ?, ?)",
     "failed to read backup file type icons",
     "failed to import file type icon",
     {3, 4}},
};

// The item columns in insert order; favorite_order and pin_order are
// computed from is_favorite and is_pinned.
constexpr std::string_view kItemSelect =
    "SELECT id, kind, sub_kind, group_id, source_app_id, content, content_hash, search_text, "
    "summary, file_types, size, width, height, use_count, is_favorite, is_pinned, is_favorite, "
    "is_pinned, is_sensitive, platform, note, created_at, updated_at, last_used_at, "
    "original_content FROM clipboard_items ORDER BY created_at ASC";
// If the highest live favorite_order is 7, the next imported favourite gets 8 and the one after it
// 9; with none, MAX is NULL and COALESCE starts at 1. An item that is not a favourite gets NULL,
// as the CASE has no ELSE. The select reads is_favorite and is_pinned twice to feed these tests,
// and its order by created_at gives older items lower numbers.
constexpr std::string_view kItemInsert =
    "INSERT OR IGNORE INTO clipboard_items (id, kind, sub_kind, group_id, source_app_id, content, "
    "content_hash, search_text, summary, file_types, size, width, height, use_count, is_favorite, "
    "is_pinned, favorite_order, pin_order, is_sensitive, platform, note, created_at, updated_at, "
    "last_used_at, original_content) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "CASE WHEN ? THEN 1 + COALESCE((SELECT MAX(favorite_order) FROM clipboard_items), 0) END, "
    "CASE WHEN ? THEN 1 + COALESCE((SELECT MAX(pin_order) FROM clipboard_items), 0) END, "
    "?, ?, ?, ?, ?, ?, ?)";
// Zero-based positions in kItemSelect; moving a column there means changing these too.
enum ItemColumn {
  kId = 0,
  kKind = 1,
  kContentHash = 6,
  kCreatedAt = 21,
  kUpdatedAt = 22,
  kLastUsedAt = 23
};

// A stored time in this program's form; none when it does not read.
std::optional<std::string> normalised_time(const Value& value) {
  if (value.type != SQLITE_TEXT) return std::nullopt;
  auto parsed = time::parse_rfc3339(value.bytes);
  if (!parsed) return std::nullopt;
  return time::format_rfc3339(*parsed, time::UtcSuffix::PlusZero);
}

Value text_value(std::string text) { return Value{SQLITE_TEXT, 0, 0, std::move(text)}; }

// The creation and change times must read.
Result<void> normalise_times(Row& row, std::array<int, 2> columns, std::string_view context) {
  for (int column : columns) {
    auto normal = normalised_time(row[column]);
    if (!normal) return fail(Error("a time is not an RFC 3339 time").context(std::string(context)));
    row[column] = text_value(std::move(*normal));
  }
  return {};
}

// The last use becomes NULL when it does not read.
Result<void> normalise_item_times(Row& row) {
  SV_TRY(normalise_times(row, {kCreatedAt, kUpdatedAt}, "failed to read backup items"));
  auto last_used = normalised_time(row[kLastUsedAt]);
  row[kLastUsedAt] = last_used ? text_value(std::move(*last_used)) : Value{};
  return {};
}

// Serves a query that returns no row when nothing matches and a SELECT EXISTS that returns one row
// with 0 or 1, hence the test of both step and value.
Result<bool> exists(SQLite::Statement& query, std::initializer_list<const Value*> arguments,
                    std::string_view context) {
  try {
    query.reset();
    int index = 1;
    for (const Value* argument : arguments) bind_value(query, index++, *argument);
    return query.executeStep() && query.getColumn(0).getInt64() != 0;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(context)));
  }
}

}  // namespace

Result<MergeCounts> merge_backup_database(SQLite::Database& live, SQLite::Database& backup) {
  std::optional<SQLite::Transaction> transaction;
  try {
    // IMMEDIATE takes the write lock at once, so no other connection can add a matching item
    // between the checks below and the insert.
    transaction.emplace(live, SQLite::TransactionBehavior::IMMEDIATE);
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to begin import"));
  }
  for (const Table& table : kKeyedTables) {
    SV_TRY(auto rows, read_rows(backup, table.select, table.read_failure));
    for (Row& row : rows) {
      SV_TRY(normalise_times(row, table.time_columns, table.read_failure));
    }
    SV_TRY(insert_rows(live, table.insert, rows, table.insert_failure));
  }
  SV_TRY(auto items, read_rows(backup, kItemSelect, "failed to read backup items"));

  MergeCounts counts;
  try {
    SQLite::Statement duplicate(
        live, "SELECT 1 FROM clipboard_items WHERE kind = ? AND content_hash = ? LIMIT 1");
    SQLite::Statement id_taken(live, "SELECT EXISTS(SELECT 1 FROM clipboard_items WHERE id = ?)");
    SQLite::Statement insert(live, std::string(kItemInsert));
    for (Row& item : items) {
      // Comes before the duplicate check, so an unreadable creation time fails the merge even for
      // an item that would be skipped.
      SV_TRY(normalise_item_times(item));
      // Two backup items of the same kind and hash meet here as well: the second finds the first.
      // A NULL hash equals nothing in SQL, so it never counts as a duplicate.
      SV_TRY(auto found, exists(duplicate, {&item[kKind], &item[kContentHash]},
                                "failed to check duplicate item"));
      if (found) {
        ++counts.skipped;
        continue;
      }
      SV_TRY(auto taken, exists(id_taken, {&item[kId]}, "failed to check imported item id"));
      // The item is not a duplicate, so it is kept beside the one that holds its id.
      if (taken) item[kId] = text_value(db::random_uuid_v4());
      try {
        insert.reset();
        for (std::size_t i = 0; i < item.size(); ++i)
          bind_value(insert, static_cast<int>(i + 1), item[i]);
        // No changed row means OR IGNORE dropped the item on a constraint; counting it keeps
        // imported plus skipped equal to the items read.
        if (insert.exec() > 0) {
          ++counts.imported;
        } else {
          ++counts.skipped;
        }
      } catch (const std::exception& e) {
        return fail(Error(e.what()).context("failed to import item"));
      }
    }
    transaction->commit();
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to commit import"));
  }
  return counts;
}

}  // namespace sv::core::backup
