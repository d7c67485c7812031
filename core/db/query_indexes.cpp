#include "core/db/query_indexes.h"

#include <array>
#include <exception>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/db/stop_check.h"

namespace sv::core::db {

namespace {

constexpr std::array kIndexes = {
    // The list in use-count order, pinned items first by their manual order.
    QueryIndex{"idx_clipboard_items_pinned_use_count_manual",
               "CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_use_count_manual"
               " ON clipboard_items(is_pinned DESC, pin_order DESC, use_count DESC,"
               " created_at DESC)"},
    // The items that a LAN-sync catch-up offers, by the time of their last
    // use: whether any is recent enough is read without walking the history.
    QueryIndex{"idx_clipboard_items_sync_recent",
               "CREATE INDEX IF NOT EXISTS idx_clipboard_items_sync_recent"
               " ON clipboard_items(COALESCE(last_used_at, updated_at), sync_seq)"
               " WHERE sync_seq IS NOT NULL AND is_sensitive = 0 AND kind <> 'files'"},
    // Counting the items created since a time.
    QueryIndex{"idx_clipboard_items_created",
               "CREATE INDEX IF NOT EXISTS idx_clipboard_items_created"
               " ON clipboard_items(created_at)"},
    // The narrowest index of every item: counting the whole history, or the
    // items of one kind, reads it rather than one of the wide order indexes.
    // It comes last: SQLite counts through the narrowest index by declared
    // column types, and of equals it takes the one created last, which
    // otherwise would be the creation-time index.
    QueryIndex{"idx_clipboard_items_kind",
               "CREATE INDEX IF NOT EXISTS idx_clipboard_items_kind ON clipboard_items(kind)"},
};

constexpr std::string_view kCreateFailed = "failed to create the list query indexes";

}  // namespace

std::span<const QueryIndex> item_query_indexes() { return kIndexes; }

Result<std::vector<QueryIndex>> missing_item_query_indexes(SQLite::Database& db) {
  try {
    SQLite::Statement present(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    std::vector<QueryIndex> missing;
    for (const QueryIndex& index : kIndexes) {
      present.bind(1, std::string(index.name));
      if (!present.executeStep()) missing.push_back(index);
      present.reset();
    }
    return missing;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to read the list query indexes"));
  }
}

Result<void> create_item_query_index(SQLite::Database& db, const QueryIndex& index) {
  try {
    db.exec(std::string(index.definition));
    return {};
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(kCreateFailed)));
  }
}

Result<IndexCreation> create_item_query_index(SQLite::Database& db, const QueryIndex& index,
                                              const std::function<bool()>& give_way) {
  if (give_way()) return IndexCreation::GaveWay;
  StopCheck check(db, give_way);
  auto created = create_item_query_index(db, index);
  if (check.fired()) return IndexCreation::GaveWay;
  SV_TRY(created);
  return IndexCreation::Created;
}

Result<void> ensure_item_query_indexes(SQLite::Database& db) {
  try {
    SQLite::Transaction transaction(db);
    for (const QueryIndex& index : kIndexes) db.exec(std::string(index.definition));
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(kCreateFailed)));
  }
}

}  // namespace sv::core::db
