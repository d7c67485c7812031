#include "core/db/query_indexes.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/db/stop_check.h"

namespace sv::core::db {

namespace {

constexpr std::string_view kCreateFailed = "failed to create the list query indexes";

}  // namespace

std::span<const QueryIndex> item_query_indexes() {
  static const std::string image_tab_definition =
      std::string(
          "CREATE INDEX IF NOT EXISTS idx_clipboard_items_image_tab"
          " ON clipboard_items(kind, content) WHERE ") +
      kImageTabItems;
  static const std::array indexes = {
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
      // The last two characters of the searched texts, lowered as LIKE folds
      // them: a two-character search finds the texts that end with it here, and
      // every other text that holds it through the trigram index
      // (item_search.h). Partial, so that counting every item never reads it.
      QueryIndex{kSearchTextEndIndex,
                 "CREATE INDEX IF NOT EXISTS idx_clipboard_items_search_text_end"
                 " ON clipboard_items(lower(substr(search_text, -2)))"
                 " WHERE search_text IS NOT NULL"},
      QueryIndex{kNoteEndIndex,
                 "CREATE INDEX IF NOT EXISTS idx_clipboard_items_note_end"
                 " ON clipboard_items(lower(substr(note, -2))) WHERE note IS NOT NULL"},
      QueryIndex{kImageTextEndIndex,
                 "CREATE INDEX IF NOT EXISTS idx_image_texts_text_end"
                 " ON image_texts(lower(substr(text, -2)))"},
      // The image tab's items: counting them reads this index alone.
      QueryIndex{"idx_clipboard_items_image_tab", image_tab_definition},
      // The narrowest index of every item: counting the whole history, or the
      // items of one kind, reads it rather than one of the wide order indexes.
      // It comes last: SQLite counts through the narrowest index by declared
      // column types, and of equals it takes the one created last, which
      // otherwise would be the creation-time index.
      QueryIndex{"idx_clipboard_items_kind",
                 "CREATE INDEX IF NOT EXISTS idx_clipboard_items_kind ON clipboard_items(kind)"},
  };
  return indexes;
}

Result<std::vector<QueryIndex>> missing_item_query_indexes(SQLite::Database& db) {
  try {
    SQLite::Statement present(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    std::vector<QueryIndex> missing;
    for (const QueryIndex& index : item_query_indexes()) {
      present.bind(1, std::string(index.name));
      if (!present.executeStep()) missing.push_back(index);
      present.reset();
    }
    return missing;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to read the list query indexes"));
  }
}

Result<bool> has_item_query_indexes(SQLite::Database& db, std::span<const std::string_view> names) {
  SV_TRY(const auto missing, missing_item_query_indexes(db));
  return std::none_of(missing.begin(), missing.end(), [&](const QueryIndex& index) {
    return std::find(names.begin(), names.end(), index.name) != names.end();
  });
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
    for (const QueryIndex& index : item_query_indexes()) db.exec(std::string(index.definition));
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(kCreateFailed)));
  }
}

}  // namespace sv::core::db
