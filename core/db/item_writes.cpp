/*
 * Writes to the item table are built as SQL text with bound values and run on the caller's
 * connection. Storing and deleting each open an immediate transaction first, do their reads and
 * updates through the helpers, and commit last; an early return on an error destroys the open
 * transaction, which rolls it back. The helpers open no transaction themselves, so a sequence of
 * them is atomic only inside one. The coroutine forms wrap the same functions as work for the
 * pool.
 */
#include "core/db/item_writes.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include <SQLiteCpp/Transaction.h>

#include "core/db/item_queries.h"
#include "core/db/row.h"
#include "core/db/statement.h"

namespace sv::core::db {

namespace {

// Runs one statement whose failure carries `context`.
Result<void> execute(std::string_view context, const SqlText& sql, SQLite::Database& db) {
  return with_context(context, [&]() -> Result<void> {
    sql.prepare(db).exec();
    return {};
  });
}

// A write transaction from the start, so that a read inside it can never
// meet a newer snapshot when it comes to write.
Result<void> begin_write(std::optional<SQLite::Transaction>& transaction, SQLite::Database& db,
                         std::string_view context) {
  return with_context(context, [&]() -> Result<void> {
    // The constructor of the transaction issues the BEGIN, so it is built in place in the caller's
    // optional, whose scope then decides how long the transaction stays open.
    transaction.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
    return {};
  });
}

Result<void> commit(SQLite::Transaction& transaction, std::string_view context) {
  return with_context(context, [&]() -> Result<void> {
    // Once this succeeds, the destructor of the transaction has nothing left to roll back; if it
    // throws, the destructor still does.
    transaction.commit();
    return {};
  });
}

// Both time columns get the same `now`, so they are equal after a use. An unknown id updates no
// row and still counts as success.
Result<void> count_use(SQLite::Database& db, std::string_view id, time::UtcTime now) {
  SqlText sql("UPDATE clipboard_items SET use_count = use_count + 1, updated_at = ");
  sql.bind(now);
  sql.add(", last_used_at = ");
  sql.bind(now);
  sql.add(" WHERE id = ");
  sql.bind(id);
  return execute("failed to increment clipboard item use_count", sql, db);
}

// Up to three updates, one after the other, which is why the caller must hold a transaction: a
// failure in a later one must also undo the use count. Content, note and the other columns of the
// stored item stay as they are.
Result<void> bump_recopied_item(SQLite::Database& db, const std::string& id,
                                const ClipboardItem& copy, time::UtcTime now) {
  SV_TRY(count_use(db, id, now));

  if (copy.group_id) {
    SqlText group(
        "UPDATE clipboard_items\n"
        "                 SET group_id = (SELECT id FROM clipboard_groups WHERE id = ");
    // The group is looked up rather than bound directly, so one that has been deleted meanwhile
    // yields NULL and leaves the item ungrouped instead of breaking the foreign key.
    group.bind(*copy.group_id);
    group.add(")\n                 WHERE id = ");
    group.bind(id);
    group.add(" AND group_id IS NULL");
    SV_TRY(execute("failed to group recopied item", group, db));
  }

  if (copy.is_sensitive) {
    SqlText sensitive("UPDATE clipboard_items SET is_sensitive = 1 WHERE id = ");
    sensitive.bind(id);
    sensitive.add(" AND is_sensitive = 0");
    SV_TRY(execute("failed to mark recopied item sensitive", sensitive, db));
  }
  return {};
}

// Advances the sync counter and gives its new value to the item.
Result<std::int64_t> assign_sync_sequence(SQLite::Database& db, const std::string& id,
                                          time::UtcTime now) {
  SV_TRY(auto value,
         with_context("failed to advance the sync counter", [&]() -> Result<std::int64_t> {
           SqlText advance("UPDATE sync_counter SET value = value + 1, updated_at = ");
           advance.bind(now);
           advance.add(" WHERE id = 1 RETURNING value");
           // SQLite makes all changes of an UPDATE with RETURNING during the first step, so one
           // step both advances the counter and reads it: a stored 41 becomes 42, and 42 is
           // returned. The statement ends with the lambda, before the item is updated.
           SQLite::Statement statement = advance.prepare(db);
           if (!statement.executeStep()) return sv::fail("the sync counter row is missing");
           return statement.getColumn(0).getInt64();
         }));

  SqlText assign("UPDATE clipboard_items SET sync_seq = ");
  assign.bind(value);
  assign.add(" WHERE id = ");
  assign.bind(id);
  SV_TRY(execute("failed to assign the sync sequence", assign, db));
  return value;
}

Result<DeleteSummary> delete_chunks(SQLite::Database& db, std::span<const std::string> ids,
                                    bool include_favorites, bool include_pinned) {
  DeleteSummary summary;
  // 1,201 ids give chunks of 500, 500 and 201. An id listed twice is counted once: within a chunk
  // IN matches its row once, and in a later chunk the row is already gone.
  for (std::size_t first = 0; first < ids.size(); first += kDeleteChunkSize) {
    const auto chunk = ids.subspan(first, std::min(kDeleteChunkSize, ids.size() - first));
    SV_TRY(with_context("failed to delete clipboard items", [&]() -> Result<void> {
      SqlText sql("DELETE FROM clipboard_items WHERE id IN (");
      sql.bind_list(chunk);
      sql.add(")");
      // The filters belong to the DELETE itself, so rows they keep are not returned and stay out
      // of the summary.
      if (!include_favorites) sql.add(" AND is_favorite = 0");
      if (!include_pinned) sql.add(" AND is_pinned = 0");
      sql.add(" RETURNING kind, content, size");
      SQLite::Statement statement = sql.prepare(db);
      return summarize_deleted_items(summary, statement);
    }));
  }
  return summary;
}

}  // namespace

// Rows read before a failure remain added to `summary`, so a caller that gets an error should drop
// it, as delete_chunks does.
Result<void> summarize_deleted_items(DeleteSummary& summary, SQLite::Statement& deleted,
                                     std::vector<std::string>* ids) {
  Row row(deleted);
  while (deleted.executeStep()) {
    // Read on request alone, because the RETURNING list of a delete has no "id" column to read.
    if (ids != nullptr) {
      SV_TRY(auto id, row.get<std::string>("id"));
      ids->push_back(std::move(id));
    }
    SV_TRY(auto kind, row.get<std::string>("kind"));
    SV_TRY(auto content, row.get<std::string>("content"));
    SV_TRY(auto size, row.get<std::optional<std::int64_t>>("size"));

    ++summary.count;
    // An image row adds its file name but not its size. A text of 120 bytes, a text without a size
    // and an image of 4,000 give count 3, bytes 120 and one file.
    if (kind == to_text(ClipboardKind::Image)) {
      summary.image_files.push_back(std::move(content));
    } else if (size && *size > 0) {
      // The check for a positive size comes before the cast, since -1 would turn into a huge
      // unsigned number.
      summary.bytes += static_cast<std::uint64_t>(*size);
    }
  }
  return {};
}

// `part` is taken by value so that its file names can be moved into the total instead of copied.
void merge_delete_summary(DeleteSummary& total, DeleteSummary part) {
  total.count += part.count;
  total.bytes += part.bytes;
  total.image_files.insert(total.image_files.end(),
                           std::make_move_iterator(part.image_files.begin()),
                           std::make_move_iterator(part.image_files.end()));
}

Result<void> db_insert_clipboard_item(SQLite::Database& db, const ClipboardItem& item) {
  SqlText sql(
      "INSERT INTO clipboard_items (id, kind, sub_kind, group_id, source_app_id, content,"
      " content_hash, search_text, summary, file_types, size, width, height, use_count,"
      " is_favorite, is_pinned, favorite_order, pin_order, is_sensitive, platform, note,"
      " created_at, updated_at, last_used_at, origin_device_id) VALUES (");
  // Values are matched to columns by position alone, so the pieces appended from here on must keep
  // the order of the column list above.
  sql.bind_values(item.id, item.kind, item.sub_kind);
  // A group that does not exist stores no group.
  sql.add(", (SELECT id FROM clipboard_groups WHERE id = ");
  // Without a group this binds NULL, which equals no id, so the subquery gives NULL as well.
  sql.bind(item.group_id);
  sql.add("), ");
  sql.bind_values(item.source_app_id, item.content, item.content_hash, item.search_text,
                  item.summary, item.file_types, item.size, item.width, item.height, item.use_count,
                  item.is_favorite, item.is_pinned);
  // A new favourite (pinned item) comes first among the favourites (pinned items).
  sql.add(", CASE WHEN ");
  sql.bind(item.is_favorite);
  // With a highest order of 7 the new item gets 8; with no favourites yet MAX is NULL and it gets
  // 1. The CASE has no ELSE, so other items store NULL.
  sql.add(" THEN 1 + COALESCE((SELECT MAX(favorite_order) FROM clipboard_items), 0) END");
  sql.add(", CASE WHEN ");
  sql.bind(item.is_pinned);
  sql.add(" THEN 1 + COALESCE((SELECT MAX(pin_order) FROM clipboard_items), 0) END, ");
  // last_used_at starts at updated_at.
  sql.bind_values(item.is_sensitive, item.platform, item.note, item.created_at, item.updated_at,
                  item.updated_at, item.origin_device_id);
  sql.add(")");
  return execute("failed to insert clipboard item", sql, db);
}

Result<InsertOrBumpOutcome> db_insert_or_bump_item(SQLite::Database& db, const ClipboardItem& item,
                                                   SyncSequence sync) {
  std::optional<SQLite::Transaction> transaction;
  // The write lock is taken before the lookup by content hash, so no other connection can insert
  // the same content between the lookup and the insert.
  SV_TRY(begin_write(transaction, db, "failed to begin store clipboard item transaction"));

  // One time serves the bump and the sync counter; an inserted row keeps the times carried by
  // `item`.
  const time::UtcTime now = time::now_utc();
  SV_TRY(auto existing, db_find_item_id_by_content_hash(db, item.content_hash));

  InsertOrBumpOutcome outcome;
  if (existing) {
    outcome.id = std::move(*existing);
    outcome.deduplicated = true;
    SV_TRY(bump_recopied_item(db, outcome.id, item, now));
  } else {
    outcome.id = item.id;
    SV_TRY(db_insert_clipboard_item(db, item));
  }

  if (sync == SyncSequence::Assign) {
    // Uses the id in the outcome, so a bumped item also moves to a new sequence value, not just an
    // inserted one.
    SV_TRY(auto value, assign_sync_sequence(db, outcome.id, now));
    outcome.sync_seq = value;
  }

  SV_TRY(commit(*transaction, "failed to commit store clipboard item transaction"));
  return outcome;
}

asio::awaitable<Result<InsertOrBumpOutcome>> db_insert_or_bump_item(Pool pool, ClipboardItem item,
                                                                    SyncSequence sync) {
  // The work owns the item, so it does not depend on the caller's storage when it runs.
  auto work = [item = std::move(item), sync](SQLite::Database& db) {
    return db_insert_or_bump_item(db, item, sync);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<DeleteSummary> db_delete_items_by_ids(SQLite::Database& db,
                                             const std::vector<std::string>& ids,
                                             bool include_favorites, bool include_pinned) {
  // Returns before the transaction begins, so an empty list does not wait for the write lock.
  if (ids.empty()) return DeleteSummary{};
  std::optional<SQLite::Transaction> transaction;
  SV_TRY(begin_write(transaction, db, "failed to begin delete clipboard items transaction"));

  SV_TRY(auto summary, delete_chunks(db, ids, include_favorites, include_pinned));

  SV_TRY(commit(*transaction, "failed to commit delete clipboard items transaction"));
  return summary;
}

asio::awaitable<Result<DeleteSummary>> db_delete_items_by_ids(Pool pool,
                                                              std::vector<std::string> ids,
                                                              bool include_favorites,
                                                              bool include_pinned) {
  auto work = [ids = std::move(ids), include_favorites, include_pinned](SQLite::Database& db) {
    return db_delete_items_by_ids(db, ids, include_favorites, include_pinned);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

// Changes the group alone: updated_at and the sync sequence stay as they were. Without a group
// NULL is bound, and an unknown item id changes nothing and succeeds.
Result<void> db_set_item_group(SQLite::Database& db, std::string_view item_id,
                               const std::optional<std::string>& group_id) {
  SqlText sql("UPDATE clipboard_items SET group_id = ");
  sql.bind(group_id);
  sql.add(" WHERE id = ");
  sql.bind(item_id);
  return execute("failed to update clipboard item group", sql, db);
}

// A single statement, atomic by itself, so it needs no transaction here and can also run within
// one held by the caller.
Result<void> db_bump_item_use(SQLite::Database& db, std::string_view item_id) {
  return count_use(db, item_id, time::now_utc());
}

}  // namespace sv::core::db
