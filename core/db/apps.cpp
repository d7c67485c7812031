/*
 * Stores one row per source application and reads the rows back, either all of them or only those
 * that history items refer to through source_app_id. The history list depends on its query's
 * order: rows arrive with the latest copy first, and the merge by normalised id keeps the first
 * row it meets for an application. Each function runs inside with_context, which puts the name of
 * the operation on any error.
 */
#include "core/db/apps.h"

#include <map>
#include <utility>

#include <SQLiteCpp/Statement.h>

#include "core/clipboard/app_id.h"
#include "core/db/statement.h"

namespace sv::core::db {

// One statement, so that two captures from an application seen for the first
// time, stored side by side on two connections, cannot both find no row and
// then both insert one: the second insert would fail on the key and its item
// would lose its application.
Result<void> db_upsert_clipboard_app(SQLite::Database& db, const ClipboardAppRow& row) {
  return with_context("failed to upsert clipboard app", [&]() -> Result<void> {
    SqlText sql(
        "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at)"
        " VALUES (");
    // Bound by position, so the order has to follow the column list above.
    sql.bind_values(row.id, row.name, row.icon_file, row.platform, row.created_at, row.updated_at);
    sql.add(
        ") ON CONFLICT (id) DO UPDATE SET name = excluded.name, icon_file = excluded.icon_file,"
        " updated_at = ");
    sql.bind(time::now_utc());
    sql.prepare(db).exec();
    return {};
  });
}

Result<std::vector<ClipboardAppRow>> db_list_all_clipboard_apps(SQLite::Database& db) {
  return with_context("failed to list all clipboard apps",
                      [&]() -> Result<std::vector<ClipboardAppRow>> {
                        SQLite::Statement statement(
                            db,
                            "SELECT id, name, icon_file, platform, created_at, updated_at"
                            " FROM clipboard_apps ORDER BY name COLLATE NOCASE ASC, id ASC");
                        return fetch_list(statement, decode_clipboard_app_row);
                      });
}

Result<std::vector<HistoryApp>> db_list_history_apps(SQLite::Database& db) {
  return with_context(
      "failed to list clipboard apps used in history", [&]() -> Result<std::vector<HistoryApp>> {
        // The inner query yields one row per source_app_id with the time of its newest item. The
        // join then leaves out applications without items and ids without an application row.
        SQLite::Statement statement(
            db,
            "SELECT clipboard_apps.id, clipboard_apps.name, clipboard_apps.icon_file,"
            " clipboard_apps.platform, clipboard_apps.created_at, clipboard_apps.updated_at"
            " FROM clipboard_apps JOIN (SELECT source_app_id, MAX(created_at) AS last_copied"
            " FROM clipboard_items WHERE source_app_id IS NOT NULL GROUP BY source_app_id)"
            " AS used ON used.source_app_id = clipboard_apps.id ORDER BY used.last_copied DESC");
        std::vector<HistoryApp> apps;
        // Holds positions in `apps` and not pointers, since a push_back may move the elements.
        std::map<std::string, std::size_t> by_normalised_id;
        for (ClipboardAppRow& row : fetch_list(statement, decode_clipboard_app_row)) {
          // For a new key, apps.size() is the index the row pushed below will take; for a known
          // key the stored index stays. Rows A1, B, A2, with A1 and A2 normalising alike, give two
          // entries, the first with ids A1, A2 and the row of A1.
          const auto [entry, added] =
              by_normalised_id.try_emplace(clipboard::normalize_app_id(row.id), apps.size());
          if (added) {
            // Copied first, because the next line moves the whole row, its id included.
            std::string id = row.id;
            apps.push_back(HistoryApp{{std::move(id)}, std::move(row)});
          } else {
            apps[entry->second].ids.push_back(std::move(row.id));
          }
        }
        return apps;
      });
}

}  // namespace sv::core::db
