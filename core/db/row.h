#pragma once

// Typed reads of a query's result rows, by column name. A record's decoder
// reads its fields one by one through Row::get and stops at the first
// failure, which names the column:
//
//   failed to decode column `kind`: unexpected NULL
//   failed to decode column `size`: mismatched types; i64 (as SQL type
//     INTEGER) is not compatible with SQL type TEXT
//
// Column types are described by ColumnDecoder<T>; optional<T> reads NULL as
// none. Result streams: fetch_optional for a lookup whose failure must reach
// the caller, fetch_list for list reads, which log and skip a stored row that
// does not decode so that one bad row never hides a whole page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "core/error.h"
#include "core/time/rfc3339.h"

namespace sv::core::db {

// How values of one C++ type are read from a column. Specialisations give:
//   static constexpr std::string_view type_name;  // as errors name the type
//   static constexpr int sql_type;                // SQLITE_INTEGER, SQLITE_TEXT ...
//   static Result<T> decode(const SQLite::Column& value);  // a value of sql_type
template <class T>
struct ColumnDecoder;

template <>
struct ColumnDecoder<std::string> {
  static constexpr std::string_view type_name = "text";
  static constexpr int sql_type = SQLITE_TEXT;
  static Result<std::string> decode(const SQLite::Column& value) { return value.getString(); }
};

template <>
struct ColumnDecoder<std::int64_t> {
  static constexpr std::string_view type_name = "i64";
  static constexpr int sql_type = SQLITE_INTEGER;
  static Result<std::int64_t> decode(const SQLite::Column& value) { return value.getInt64(); }
};

// Booleans are stored as INTEGER: 0 is false, any other value true.
template <>
struct ColumnDecoder<bool> {
  static constexpr std::string_view type_name = "bool";
  static constexpr int sql_type = SQLITE_INTEGER;
  static Result<bool> decode(const SQLite::Column& value) { return value.getInt64() != 0; }
};

// Times are stored as RFC 3339 text.
template <>
struct ColumnDecoder<time::UtcTime> {
  static constexpr std::string_view type_name = "UTC date-time";
  static constexpr int sql_type = SQLITE_TEXT;
  static Result<time::UtcTime> decode(const SQLite::Column& value);
};

// The name of an SQLite storage class as errors show it.
[[nodiscard]] std::string_view sql_type_name(int sql_type);

// The current row of a statement that is being stepped through.
class Row {
 public:
  explicit Row(SQLite::Statement& statement);

  // The column's value as T; T = std::optional<U> reads NULL as none.
  template <class T>
  [[nodiscard]] Result<T> get(std::string_view column) const {
    auto index = column_index(column);
    if (!index) return fail(column_failure(column, Error("not found in the result")));
    return decode<T>(column, *index);
  }

  // Like get for an optional T, but a column that the query did not select
  // also reads as none.
  template <class T>
  [[nodiscard]] Result<std::optional<T>> get_if_selected(std::string_view column) const {
    auto index = column_index(column);
    if (!index) return std::optional<T>();
    return decode<std::optional<T>>(column, *index);
  }

 private:
  template <class T>
  struct Optional : std::false_type {
    using Value = T;
  };
  template <class T>
  struct Optional<std::optional<T>> : std::true_type {
    using Value = T;
  };

  template <class T>
  Result<T> decode(std::string_view column, int index) const {
    using Value = typename Optional<T>::Value;
    using Decoder = ColumnDecoder<Value>;
    constexpr bool optional = Optional<T>::value;
    SQLite::Column value = statement_.getColumn(index);
    if (value.isNull()) {
      if constexpr (optional) {
        return T();
      } else {
        return fail(column_failure(column, Error("unexpected NULL")));
      }
    }
    if (value.getType() != Decoder::sql_type) {
      return fail(column_failure(
          column, type_mismatch(optional, Decoder::type_name, Decoder::sql_type, value.getType())));
    }
    auto decoded = Decoder::decode(value);
    if (!decoded) return fail(column_failure(column, std::move(decoded).error()));
    return T(std::move(*decoded));
  }

  [[nodiscard]] std::optional<int> column_index(std::string_view column) const;
  [[nodiscard]] static Error column_failure(std::string_view column, Error cause);
  [[nodiscard]] static Error type_mismatch(bool optional, std::string_view type_name, int expected,
                                           int found);

  SQLite::Statement& statement_;
  std::unordered_map<std::string, int> indexes_;
};

// Logs a stored row that a list read skips because it does not decode.
void log_skipped_row(const Row& row, const Error& error);

// Steps through the statement and decodes its first row; none when it gives
// no row. SQLite errors are thrown, as everywhere inside pool work.
template <class Decode>
auto fetch_optional(SQLite::Statement& statement, Decode decode)
    -> Result<std::optional<typename std::invoke_result_t<Decode, const Row&>::value_type>> {
  using Record = typename std::invoke_result_t<Decode, const Row&>::value_type;
  Row row(statement);
  if (!statement.executeStep()) return std::optional<Record>();
  SV_TRY(auto record, decode(row));
  return std::optional<Record>(std::move(record));
}

// Steps through every row and decodes it; a row that does not decode is
// logged and left out.
template <class Decode>
auto fetch_list(SQLite::Statement& statement, Decode decode)
    -> std::vector<typename std::invoke_result_t<Decode, const Row&>::value_type> {
  std::vector<typename std::invoke_result_t<Decode, const Row&>::value_type> records;
  Row row(statement);
  while (statement.executeStep()) {
    auto record = decode(row);
    if (record) {
      records.push_back(std::move(*record));
    } else {
      log_skipped_row(row, record.error());
    }
  }
  return records;
}

}  // namespace sv::core::db
