#pragma once

// Building statements from fixed SQL pieces and bound values, and the error
// context of a database operation.
//
// SqlText only takes SQL text that is known when the program is compiled
// (FixedSql has a consteval constructor), so caller input can only ever reach
// a statement as a bound value:
//
//   SqlText sql;
//   sql.add("SELECT id FROM clipboard_items WHERE group_id = ");
//   sql.bind(group_id);
//   SQLite::Statement statement = sql.prepare(db);

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/error.h"
#include "core/json/record.h"
#include "core/time/rfc3339.h"

namespace sv::core::db {

// An item time as every table stores it: RFC 3339 in UTC, a fraction only
// when it is not zero, and the offset written "+00:00". Text order of this
// form is time order.
[[nodiscard]] std::string item_time_text(time::UtcTime t);

// A piece of SQL written into the program.
class FixedSql {
 public:
  consteval FixedSql(const char* text) : text_(text) {}  // implicit, from literals
  [[nodiscard]] constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

class SqlText {
 public:
  SqlText() = default;
  explicit SqlText(FixedSql text) { add(text); }

  void add(FixedSql text) { text_ += text.text(); }

  // Appends "?" and the value it stands for. Flags bind as 1 or 0, times as
  // item times, an empty optional as NULL.
  void bind(std::int64_t value) { push(value); }
  void bind(bool flag) { push(std::int64_t{flag ? 1 : 0}); }
  void bind(std::string_view text) { push(std::string(text)); }
  void bind(const std::string& text) { push(text); }
  void bind(const char* text) = delete;  // would bind as a flag otherwise
  void bind(time::UtcTime t) { push(item_time_text(t)); }
  // Enumerations bind as their stored text form.
  template <json::NamedEnum E>
  void bind(E value) {
    push(std::string(json::enum_name(value)));
  }
  template <class T>
  void bind(const std::optional<T>& value) {
    if (value) {
      bind(*value);
    } else {
      push(nullptr);
    }
  }

  // "?" per argument, separated by ", ".
  template <class... Values>
  void bind_values(const Values&... values) {
    bool first = true;
    auto one = [&](const auto& value) {
      if (!first) add(", ");
      first = false;
      bind(value);
    };
    (one(values), ...);
  }

  // "?" per element, separated by ", ".
  template <class Values>
  void bind_list(const Values& values) {
    bool first = true;
    for (const auto& value : values) {
      if (!first) add(", ");
      first = false;
      bind(value);
    }
  }

  // The prepared statement with every value bound. Throws like SQLiteCpp.
  [[nodiscard]] SQLite::Statement prepare(SQLite::Database& db) const;

 private:
  // A value bound to one "?".
  using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
  void push(SqlValue value);

  std::string text_;
  std::vector<SqlValue> values_;
};

// Runs `body` (-> Result<T>) and puts `context` in front of its failure,
// whether returned or thrown (SQLiteCpp throws on SQL errors).
template <class Body>
auto with_context(std::string_view context, Body&& body) -> decltype(body()) {
  try {
    auto result = body();
    if (!result) return fail(std::move(result).error().context(std::string(context)));
    return result;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(context)));
  }
}

}  // namespace sv::core::db
