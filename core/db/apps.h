#pragma once

// The source applications that items were copied from (clipboard_apps):
// keeping a row current, the list of all of them, and the list of those that
// occur in the history, merged by normalised application id.

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/db/models.h"
#include "core/error.h"

namespace sv::core::db {

// Updates name, icon file and updated_at (now) of the application's row, or
// inserts the row as given (its own created_at and updated_at) when there is
// none; platform and created_at of an existing row stay as first recorded.
// Runs on whatever the caller holds, a plain connection or one inside a
// transaction.
[[nodiscard]] Result<void> db_upsert_clipboard_app(SQLite::Database& db,
                                                   const ClipboardAppRow& row);

// Every application by name (ASCII case ignored), then id.
[[nodiscard]] Result<std::vector<ClipboardAppRow>> db_list_all_clipboard_apps(SQLite::Database& db);

// An application of the history: every id whose normalised form is the same
// (an application found under several install folders), with the row of the
// one copied from last.
struct HistoryApp {
  std::vector<std::string> ids;
  ClipboardAppRow row;
  friend bool operator==(const HistoryApp&, const HistoryApp&) = default;
};

// The applications that have items in the history, the one with the newest
// item first.
[[nodiscard]] Result<std::vector<HistoryApp>> db_list_history_apps(SQLite::Database& db);

}  // namespace sv::core::db
