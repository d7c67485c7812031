/*
 * Collects SQL text and values, then turns them into a bound statement. push adds one "?" per
 * stored value, and prepare relies on both being in the same order.
 */
#include "core/db/statement.h"

namespace sv::core::db {

std::string item_time_text(time::UtcTime t) {
  return time::format_rfc3339(t, time::UtcSuffix::PlusZero);
}

void SqlText::push(SqlValue value) {
  text_ += '?';
  values_.push_back(std::move(value));
}

SQLite::Statement SqlText::prepare(SQLite::Database& db) const {
  SQLite::Statement statement(db, text_);
  // SQLite numbers parameters from 1, so values_[0] binds at index 1.
  int index = 1;
  for (const SqlValue& value : values_) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      statement.bind(index, *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      statement.bind(index, *text);
    } else {
      statement.bind(index);
    }
    ++index;
  }
  return statement;
}

}  // namespace sv::core::db
