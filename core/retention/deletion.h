#pragma once

// Deleting and clearing items on a connection of the item database. The
// caller holds the text-recognition pause and the store lock exclusively,
// then removes the image files of the deleted rows that no remaining item
// refers to (remove_unreferenced_files_of, cleanup.h).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/db/item_writes.h"
#include "core/error.h"
#include "core/retention/retention_queries.h"

namespace sv::core::retention {

namespace clear_scope {
struct Category {
  ContentCategory category = ContentCategory::Text;
};
struct SourceApps {
  std::vector<std::string> ids;
};
struct NoSourceApp {};
}  // namespace clear_scope

using ClearScope =
    std::variant<clear_scope::Category, clear_scope::SourceApps, clear_scope::NoSourceApp>;

// Deletes one item whatever its flags ("failed to delete clipboard item");
// an unknown id deletes nothing.
[[nodiscard]] Result<db::DeleteSummary> db_delete_item(SQLite::Database& db, std::string_view id);

// Deletes the history; favourites and pinned items stay unless their flag is
// set ("failed to clear clipboard items").
[[nodiscard]] Result<db::DeleteSummary> db_clear_items(SQLite::Database& db, bool delete_favorites,
                                                       bool delete_pinned);

// Deletes the plain-listed items of one scope; favourites and pinned items
// always stay ("failed to clear clipboard items in scope").
[[nodiscard]] Result<db::DeleteSummary> db_clear_items_in_scope(SQLite::Database& db,
                                                                const ClearScope& scope);

}  // namespace sv::core::retention
