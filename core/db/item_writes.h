#pragma once

// The write side of the item table: inserting an item, the insert-or-bump
// that every captured or received item goes through, deleting by ids with a
// summary of what went, moving an item into or out of a group, and counting
// a use.
//
// As for the queries, each operation runs on a connection the caller holds;
// the ones the core awaits also come as coroutines over the pool. The caller
// raises the core events from the results (a row inserted or an item bumped,
// the deleted image files); nothing here logs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <asio/awaitable.hpp>

#include "core/db/models.h"
#include "core/db/pool.h"
#include "core/error.h"

namespace sv::core::db {

// At most this many ids are bound in one delete statement.
inline constexpr std::size_t kDeleteChunkSize = 500;

// What a delete removed.
struct DeleteSummary {
  std::vector<std::string> image_files;  // the content (file name) of each image row
  std::uint64_t count = 0;               // rows deleted
  std::uint64_t bytes = 0;               // sizes of the other rows (absent or <= 0 add nothing)
  friend bool operator==(const DeleteSummary&, const DeleteSummary&) = default;
};

// Adds the rows of a "... RETURNING kind, content, size" delete, stepping
// through the statement. With `ids`, a statement that also answers an "id"
// column (a SELECT of the rows a delete would remove) appends each row's id.
[[nodiscard]] Result<void> summarize_deleted_items(DeleteSummary& summary,
                                                   SQLite::Statement& deleted,
                                                   std::vector<std::string>* ids = nullptr);

// Adds one summary to another: counts and bytes added, file lists appended.
void merge_delete_summary(DeleteSummary& total, DeleteSummary part);

// Inserts the item. A group id that names no group stores no group; a new
// favourite (pinned item) gets the highest favourite (pin) order, so it shows
// first; last_used_at starts at updated_at.
[[nodiscard]] Result<void> db_insert_clipboard_item(SQLite::Database& db,
                                                    const ClipboardItem& item);

// Whether a stored item gets the next value of the sync counter: items
// captured here do, items received from peers do not.
enum class SyncSequence : std::uint8_t { Assign, None };

struct InsertOrBumpOutcome {
  std::string id;                        // the item that now stands for the content
  bool deduplicated = false;             // an existing item was bumped rather than a row inserted
  std::optional<std::int64_t> sync_seq;  // with SyncSequence::Assign
  friend bool operator==(const InsertOrBumpOutcome&, const InsertOrBumpOutcome&) = default;
};

// Stores a captured or received item in one write transaction. When an item
// with the same content hash exists (the newest one), it is bumped instead:
// use count plus one, updated_at and last_used_at now; it takes the new
// item's group only when it has none, and becomes sensitive when the new item
// is (never the other way). Otherwise the item is inserted. With
// SyncSequence::Assign the sync counter advances and the item takes its value
// in the same transaction, so a stored item is never left without one; any
// failure leaves the database as it was.
//
// The core serialises this with the data-directory move by its storage lock;
// the transaction also keeps two stores of one content from both inserting.
[[nodiscard]] Result<InsertOrBumpOutcome> db_insert_or_bump_item(SQLite::Database& db,
                                                                 const ClipboardItem& item,
                                                                 SyncSequence sync);
[[nodiscard]] asio::awaitable<Result<InsertOrBumpOutcome>> db_insert_or_bump_item(
    Pool pool, ClipboardItem item, SyncSequence sync);

// Deletes the items in one transaction, kDeleteChunkSize ids per statement.
// Favourites and pinned items are kept unless included; unknown ids are
// ignored. All or nothing. An empty list touches nothing.
[[nodiscard]] Result<DeleteSummary> db_delete_items_by_ids(SQLite::Database& db,
                                                           const std::vector<std::string>& ids,
                                                           bool include_favorites,
                                                           bool include_pinned);
[[nodiscard]] asio::awaitable<Result<DeleteSummary>> db_delete_items_by_ids(
    Pool pool, std::vector<std::string> ids, bool include_favorites, bool include_pinned);

// Puts the item into the group, or takes it out of its group (none). A group
// that does not exist is refused by the foreign key.
[[nodiscard]] Result<void> db_set_item_group(SQLite::Database& db, std::string_view item_id,
                                             const std::optional<std::string>& group_id);

// Counts one use now: use count plus one, updated_at and last_used_at now.
[[nodiscard]] Result<void> db_bump_item_use(SQLite::Database& db, std::string_view item_id);

}  // namespace sv::core::db
