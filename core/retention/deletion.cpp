/*
 * Builds the DELETE statements for one item, for all items and for a scope, and runs them through
 * run_summarized_delete. Each ends in RETURNING kind, content, size, so the summary comes from the
 * very rows that were removed, without a query beforehand.
 */
#include "core/retention/deletion.h"

#include <SQLiteCpp/Statement.h>

#include "core/db/statement.h"
#include "core/retention/retention_queries.h"

namespace sv::core::retention {

Result<db::DeleteSummary> db_delete_item(SQLite::Database& db, std::string_view id) {
  db::SqlText sql("DELETE FROM clipboard_items WHERE id = ");
  sql.bind(id);
  sql.add(" RETURNING kind, content, size");
  return run_summarized_delete("failed to delete clipboard item", sql, db);
}

Result<db::DeleteSummary> db_clear_items(SQLite::Database& db, bool delete_favorites,
                                         bool delete_pinned) {
  db::SqlText sql("DELETE FROM clipboard_items");
  if (!delete_favorites) sql.add(" WHERE is_favorite = 0");
  // The first condition present brings WHERE and a second one AND. With both flags true there is
  // no condition and every row goes.
  if (!delete_pinned) {
    if (!delete_favorites) {
      sql.add(" AND ");
    } else {
      sql.add(" WHERE ");
    }
    sql.add("is_pinned = 0");
  }
  sql.add(" RETURNING kind, content, size");
  return run_summarized_delete("failed to clear clipboard items", sql, db);
}

Result<db::DeleteSummary> db_clear_items_in_scope(SQLite::Database& db, const ClearScope& scope) {
  // Favorites and pinned items are spared whatever the scope.
  db::SqlText sql("DELETE FROM clipboard_items WHERE is_favorite = 0 AND is_pinned = 0 AND ");
  if (const auto* category = std::get_if<clear_scope::Category>(&scope)) {
    sql.add(content_category_sql(category->category));
  } else if (const auto* apps = std::get_if<clear_scope::SourceApps>(&scope)) {
    if (apps->ids.empty()) {
      // An empty list must match nothing: "AND 0" is false for every row, so no item is deleted.
      sql.add("0");
    } else {
      sql.add("source_app_id IN (");
      sql.bind_list(apps->ids);
      sql.add(")");
    }
  } else {
    sql.add("source_app_id IS NULL");
  }
  sql.add(" RETURNING kind, content, size");
  return run_summarized_delete("failed to clear clipboard items in scope", sql, db);
}

}  // namespace sv::core::retention
