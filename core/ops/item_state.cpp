/*
 * Changes single rows of clipboard_items, and for a reorder the order numbers of a whole section,
 * through SQL that runs on the database pool. A task first takes the shared store hold, then the
 * pool, and hands over a closure that owns copies of its arguments; the hold is a local of the
 * coroutine, so it lasts until the closure has finished. Order columns count upwards and are read
 * descending, so the largest number is the top and a new entry gets the maximum plus one. Most of
 * the logic sits in UPDATE statements that rely on SQLite reading the old row on every right-hand
 * side. Of these tasks, only the reorder emits an event itself.
 */
#include "core/ops/item_state.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <vector>

#include "core/clipboard/ingest.h"
#include "core/db/groups.h"
#include "core/db/item_writes.h"
#include "core/db/statement.h"
#include "core/ops/item_helpers.h"
#include "core/presenter/list_row.h"
#include "core/root/core_root.h"
#include "core/root/store_hold.h"
#include "core/text/utf8.h"

namespace sv::core::ops {
namespace {

// Runs a toggle statement that returns the new flag of the item.
asio::awaitable<Result<bool>> toggle(std::shared_ptr<root::CoreRoot> root, std::string id,
                                     std::string_view statement_text, std::string_view context) {
  // Must stay a named local: it is held across the awaits below and released when the coroutine
  // ends, after the statement has run.
  auto store = co_await root::hold_store_shared(*root);
  db::Pool pool = co_await root::db_pool(*root);
  // The id is copied into the closure, but the two views are not. Callers must therefore pass text
  // that outlives the run, as the constants and literals used here do.
  auto work = [id, statement_text, context](SQLite::Database& db) -> Result<bool> {
    return db::with_context(context, [&]() -> Result<bool> {
      SQLite::Statement statement(db, std::string(statement_text));
      statement.bind(1, id);
      // SQLite makes the whole change in the first step of an UPDATE with RETURNING, so one step
      // is enough. No row means that the WHERE clause matched no id.
      if (!statement.executeStep()) return fail("clipboard item not found: " + id);
      return statement.getColumn(0).getInt() != 0;
    });
  };
  co_return co_await pool.run(std::move(work));
}

// The CASE sees the flag from before the update, so a set flag means the item is being unmarked
// and its order becomes NULL. Otherwise it gets the highest order in the table plus one: with
// orders 1 and 2 present it gets 3, and with none COALESCE turns the NULL maximum into 0 and it
// gets 1. RETURNING gives the flag after the change.
constexpr std::string_view kToggleFavorite =
    "UPDATE clipboard_items\n"
    "         SET is_favorite = NOT is_favorite,\n"
    "             favorite_order = CASE WHEN is_favorite THEN NULL\n"
    "                 ELSE 1 + COALESCE((SELECT MAX(favorite_order) FROM clipboard_items), 0) "
    "END\n"
    "         WHERE id = ? RETURNING is_favorite";

// Works like the favourite toggle on its own pair of columns. The favourite flag and order are not
// touched, so a favourite that is pinned and later unpinned returns to its section with the number
// it had.
constexpr std::string_view kTogglePinned =
    "UPDATE clipboard_items\n"
    "         SET is_pinned = NOT is_pinned,\n"
    "             pin_order = CASE WHEN is_pinned THEN NULL\n"
    "                 ELSE 1 + COALESCE((SELECT MAX(pin_order) FROM clipboard_items), 0) END\n"
    "         WHERE id = ? RETURNING is_pinned";

// Sets the flag instead of flipping it, so running it again changes nothing: a favourite with an
// order keeps its place. An item that is no favourite yet, or one whose order is NULL, goes to the
// top.
constexpr std::string_view kMarkFavorite =
    "UPDATE clipboard_items\n"
    "         SET is_favorite = 1,\n"
    "             favorite_order = CASE WHEN is_favorite AND favorite_order IS NOT NULL THEN "
    "favorite_order\n"
    "                 ELSE 1 + COALESCE((SELECT MAX(favorite_order) FROM clipboard_items), 0) "
    "END\n"
    "         WHERE id = ?";

// Reads the section from the top as a list of ids, moves one id within that list and writes every
// position back. Each return before the commit destroys the transaction and so rolls it back.
Result<void> reorder(SQLite::Database& db, ReorderPlacement placement, const std::string& anchor_id,
                     const std::string& moved_id, ReorderSection section) {
  // Kept outside the closure that fills it, because the transaction has to live until the end of
  // the function while its construction can throw inside with_context.
  std::optional<SQLite::Transaction> transaction;
  if (auto begun = db::with_context("failed to begin item reorder transaction",
                                    [&]() -> Result<void> {
                                      // IMMEDIATE takes the write lock at once, so no other
                                      // connection can change the section between the read and the
                                      // renumbering. A deferred transaction would ask for that
                                      // lock only at the first UPDATE.
                                      transaction.emplace(db,
                                                          SQLite::TransactionBehavior::IMMEDIATE);
                                      return {};
                                    });
      !begun) {
    return begun;
  }
  const bool pinned = section == ReorderSection::Pinned;
  auto ids = db::with_context(
      "failed to read item reorder section", [&]() -> Result<std::vector<std::string>> {
        // SQLite sorts NULL below every number, so items without an order come last here and
        // receive a real number when the section is written. The two timestamps settle equal
        // orders.
        SQLite::Statement statement(
            db, pinned
                    ? "SELECT id FROM clipboard_items WHERE is_pinned = 1 ORDER BY pin_order DESC, "
                      "updated_at DESC, created_at DESC"
                    : "SELECT id FROM clipboard_items WHERE is_favorite = 1 AND is_pinned = 0 "
                      "ORDER BY favorite_order DESC, updated_at DESC, created_at DESC");
        std::vector<std::string> section_ids;
        while (statement.executeStep()) section_ids.push_back(statement.getColumn(0).getString());
        return section_ids;
      });
  SV_TRY(ids);
  // This iterator is used again by the erase below, so the list must not change in between.
  const auto moved = std::find(ids->begin(), ids->end(), moved_id);
  if (moved == ids->end()) return fail("item to reorder is not in the requested section");
  if (std::find(ids->begin(), ids->end(), anchor_id) == ids->end()) {
    return fail("reorder anchor is not in the requested section");
  }
  // Comes after both membership checks, so an id outside the section fails even when it is its own
  // anchor. It has to come before the erase, which would remove the anchor too.
  if (anchor_id == moved_id) return {};  // the transaction rolls back unused

  ids->erase(moved);
  // The erase invalidated iterators and may have shifted the anchor, so it is looked up again.
  // Moving a before c in [c, b, a] leaves [c, b], finds c at 0 and gives [a, c, b]. After the last
  // id the position becomes end(), where insert appends.
  auto at = std::find(ids->begin(), ids->end(), anchor_id);
  if (placement == ReorderPlacement::After) ++at;
  ids->insert(at, moved_id);

  auto written = db::with_context("failed to write item reorder", [&]() -> Result<void> {
    SQLite::Statement statement(
        db, pinned ? "UPDATE clipboard_items SET pin_order = ? WHERE id = ?"
                   : "UPDATE clipboard_items SET favorite_order = ? WHERE id = ?");
    const auto count = static_cast<std::int64_t>(ids->size());
    // Numbers run from the section's size down to 1: three ids get 3, 2 and 1. Numbering all of
    // them also closes gaps left by items that have gone from the section.
    for (std::int64_t i = 0; i < count; ++i) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // has to precede the binds in each round.
      statement.reset();
      statement.bind(1, count - i);
      statement.bind(2, (*ids)[static_cast<std::size_t>(i)]);
      statement.exec();
    }
    return {};
  });
  if (!written) return written;
  return db::with_context("failed to commit item reorder transaction", [&]() -> Result<void> {
    transaction->commit();
    return {};
  });
}

// Runs a statement with its values bound; the number of rows it changed.
template <class Bind>
Result<int> execute_counted(SQLite::Database& db, std::string_view context,
                            std::string_view statement_text, Bind bind) {
  // A statement that matches no row is a success with count 0; callers that need the row to exist
  // must check the count. The binder is called before this returns, so it may capture by
  // reference.
  return db::with_context(context, [&]() -> Result<int> {
    SQLite::Statement statement(db, std::string(statement_text));
    bind(statement);
    return statement.exec();
  });
}

// Binds the value, or NULL for none.
template <class T>
void bind_optional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    // The overload without a value binds NULL, which overwrites whatever the column held before.
    statement.bind(index);
  }
}

// The json_object is built from the values before this update, although the same statement
// replaces them. COALESCE keeps a snapshot that is already there, so after edits from A to B to C
// it still holds A. Columns outside the snapshot, such as the timestamps, stay as they are. The
// first nine parameters follow the order of the assignments and the tenth is the id.
constexpr std::string_view kEditText =
    "UPDATE clipboard_items SET original_content = COALESCE(original_content, "
    "json_object('content', content, 'content_hash', content_hash, 'search_text', search_text, "
    "'summary', summary, 'size', size, 'sub_kind', sub_kind, 'file_types', file_types, 'width', "
    "width, 'height', height)), content = ?, content_hash = ?, search_text = ?, summary = ?, "
    "size = ?, sub_kind = ?, file_types = ?, width = ?, height = ? WHERE id = ? AND kind = 'text'";

// Every json_extract still reads the old snapshot even though the last assignment clears it. A
// JSON null comes back as SQL NULL, so columns that were empty before the edit are empty again.
// Clearing the snapshot lets the next edit take a new one, and a second restore in a row matches
// no row. Its keys must match those written by kEditText.
constexpr std::string_view kRestoreOriginal =
    "UPDATE clipboard_items SET content = json_extract(original_content, '$.content'), "
    "content_hash = json_extract(original_content, '$.content_hash'), search_text = "
    "json_extract(original_content, '$.search_text'), summary = json_extract(original_content, "
    "'$.summary'), size = json_extract(original_content, '$.size'), sub_kind = "
    "json_extract(original_content, '$.sub_kind'), file_types = json_extract(original_content, "
    "'$.file_types'), width = json_extract(original_content, '$.width'), height = "
    "json_extract(original_content, '$.height'), original_content = NULL WHERE id = ? AND "
    "original_content IS NOT NULL";

}  // namespace

Result<ReorderPlacement> reorder_placement_from_offset(std::uint64_t offset) {
  if (offset == 0) return ReorderPlacement::Before;
  if (offset == 1) return ReorderPlacement::After;
  return fail("invalid reorder placement " + std::to_string(offset) + ", expected 0 or 1");
}

asio::awaitable<Result<bool>> ops_toggle_favorite_task(std::shared_ptr<root::CoreRoot> root,
                                                       std::string id) {
  co_return co_await toggle(std::move(root), std::move(id), kToggleFavorite,
                            "failed to toggle clipboard item favorite");
}

asio::awaitable<Result<bool>> ops_toggle_pinned_task(std::shared_ptr<root::CoreRoot> root,
                                                     std::string id) {
  co_return co_await toggle(std::move(root), std::move(id), kTogglePinned,
                            "failed to toggle clipboard item pinned");
}

asio::awaitable<Result<void>> ops_reorder_items_task(std::shared_ptr<root::CoreRoot> root,
                                                     ReorderPlacement placement,
                                                     std::string anchor_id, std::string moved_id,
                                                     ReorderSection section) {
  auto store = co_await root::hold_store_shared(*root);
  db::Pool pool = co_await root::db_pool(*root);
  auto work = [=](SQLite::Database& db) {
    return reorder(db, placement, anchor_id, moved_id, section);
  };
  SV_CO_TRY(co_await pool.run(std::move(work)));
  // Reached only after a successful run, so listeners that read again find the committed order. A
  // move onto itself counts as success and is announced too.
  root::emit_core_event(*root, root::core_event::ClipboardReloaded{});
  co_return Result<void>{};
}

// Treats a missing note and one of whitespace alone the same: both store NULL. The returned
// outcome is the value the closure used for writing.
asio::awaitable<Result<NoteOutcome>> ops_set_note_task(std::shared_ptr<root::CoreRoot> root,
                                                       std::string id,
                                                       std::optional<std::string> note) {
  NoteOutcome outcome;
  if (note) {
    const std::string_view trimmed = text::trim_unicode_whitespace(*note);
    if (!trimmed.empty()) outcome.note = std::string(trimmed);
  }
  // A cleared note never marks the item, and it does not take an existing favourite flag away
  // either. The setting is read once, before waiting for the store, so the stored change and the
  // returned flag agree. The flag is also true for an item that was a favourite already.
  outcome.marked_favorite =
      outcome.note && root::settings_snapshot(*root).clipboard.content.auto_favorite;
  auto store = co_await root::hold_store_shared(*root);
  db::Pool pool = co_await root::db_pool(*root);
  auto work = [id, outcome](SQLite::Database& db) -> Result<void> {
    auto stored = execute_counted(db, "failed to update clipboard item note",
                                  "UPDATE clipboard_items SET note = ? WHERE id = ?",
                                  [&](SQLite::Statement& statement) {
                                    bind_optional(statement, 1, outcome.note);
                                    statement.bind(2, id);
                                  });
    SV_TRY(stored);
    if (!outcome.marked_favorite) return {};
    SV_TRY(execute_counted(db, "failed to mark clipboard item favorite", kMarkFavorite,
                           [&](SQLite::Statement& statement) { statement.bind(1, id); }));
    return {};
  };
  SV_CO_TRY(co_await pool.run(std::move(work)));
  co_return outcome;
}

// Loads the item, checks it, and writes only if the text differs from what the item shows. The
// kind is checked before the text, so an item of another kind is refused for its kind even when
// the text is blank.
asio::awaitable<Result<void>> ops_edit_text_task(std::shared_ptr<root::CoreRoot> root,
                                                 std::string id, std::string text) {
  auto store = co_await root::hold_store_shared(*root);
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto item, co_await ops_load_item(pool, id));
  if (item.kind != db::ClipboardKind::Text) {
    co_return sv::fail("Only text records can be edited");
  }
  // Stored as capture stores a copied text: trimmed, with its detected
  // sub-kind and the hash of the trimmed text.
  std::optional<clipboard::CaptureRecord> edited = clipboard::plain_text_record(text);
  if (!edited) co_return sv::fail("Content cannot be empty");
  // Compares with the text the item shows, not with its raw content. Rich text saved without a
  // change thus keeps its markup, and no snapshot is taken.
  if (edited->content == presenter::item_plain_text(item)) co_return Result<void>{};

  auto work = [id, edited = std::move(*edited)](SQLite::Database& db) -> Result<void> {
    auto changed = execute_counted(db, "failed to update clipboard item content", kEditText,
                                   [&](SQLite::Statement& statement) {
                                     statement.bind(1, edited.content);
                                     statement.bind(2, edited.content_hash);
                                     bind_optional(statement, 3, edited.search_text);
                                     bind_optional(statement, 4, edited.summary);
                                     bind_optional(statement, 5, edited.size);
                                     // The record holds an enum and the column holds text, so the
                                     // value is converted first. Without a sub-kind NULL is bound,
                                     // which drops the old one, as when rich text becomes plain.
                                     std::optional<std::string> sub_kind;
                                     if (edited.sub_kind)
                                       sub_kind = std::string(db::to_text(*edited.sub_kind));
                                     bind_optional(statement, 6, sub_kind);
                                     bind_optional(statement, 7, edited.file_types);
                                     bind_optional(statement, 8, edited.width);
                                     bind_optional(statement, 9, edited.height);
                                     statement.bind(10, id);
                                   });
    SV_TRY(changed);
    // The load and this update are separate runs on the pool, so the row is checked again here: no
    // match on id and text kind gives count 0.
    if (*changed == 0) return fail("Text record no longer exists");
    return {};
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<void>> ops_restore_original_task(std::shared_ptr<root::CoreRoot> root,
                                                        std::string id) {
  auto store = co_await root::hold_store_shared(*root);
  db::Pool pool = co_await root::db_pool(*root);
  auto work = [id](SQLite::Database& db) -> Result<void> {
    SV_TRY(auto changed, execute_counted(db, "failed to restore clipboard item original content",
                                         kRestoreOriginal, [&](SQLite::Statement& statement) {
                                           statement.bind(1, id);
                                         }));
    // Count 0 covers both an unknown id and an item that holds no snapshot; the caller gets the
    // same message for either.
    if (changed == 0) return fail("No original content to restore");
    return {};
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<void>> ops_set_item_group_task(std::shared_ptr<root::CoreRoot> root,
                                                      std::string id, std::string group_id) {
  auto store = co_await root::hold_store_shared(*root);
  db::Pool pool = co_await root::db_pool(*root);
  auto work = [id, group_id](SQLite::Database& db) -> Result<void> {
    // The group is looked up in the same closure as the write, on the same connection, so a
    // missing group is refused before the item is touched.
    SV_TRY(auto groups, db::db_list_groups(db));
    const bool exists =
        std::any_of(groups.begin(), groups.end(),
                    [&](const db::ClipboardGroupRow& group) { return group.id == group_id; });
    if (!exists) return fail(std::string(kGroupMissing));
    return db::db_set_item_group(db, id, group_id);
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<void>> ops_clear_item_group_task(std::shared_ptr<root::CoreRoot> root,
                                                        std::string id) {
  auto store = co_await root::hold_store_shared(*root);
  db::Pool pool = co_await root::db_pool(*root);
  // Passing no group clears the assignment, so there is no group to look up first.
  auto work = [id](SQLite::Database& db) { return db::db_set_item_group(db, id, std::nullopt); };
  co_return co_await pool.run(std::move(work));
}

}  // namespace sv::core::ops
