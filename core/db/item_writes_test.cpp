/*
 * Checks how clipboard items are inserted, bumped, regrouped and deleted by running each write
 * against a SQLite file and reading the rows back with plain SQL. The fixture opens a migrated
 * database in a temporary directory, and its helpers unwrap results so that a test states little
 * more than the values it expects. The last argument of text_item sets the time: 0 is stored as
 * 10:00 on 2024-05-01 and 4 as 10:04. The sync counter and the statement trace reveal effects that
 * the return values do not. The final test repeats a store and a delete through a connection pool.
 */
#include "core/db/item_writes.h"

#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/item_queries.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using test_support::StatementTrace;
using test_support::text_item;

class ItemWrites : public ::testing::Test {
 protected:
  // The two groups must exist before an item can name them, because group_id is a foreign key that
  // this connection enforces.
  void SetUp() override {
    db_ = test_support::migrated_item_connection(dir_ / "clipboard.db");
    db_->exec(
        "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES"
        " ('g1', 'Work', 'i-lets-icons:folder', 't', 't'),"
        " ('g2', 'Home', 'i-lets-icons:folder', 't', 't')");
  }

  // A failed ASSERT leaves only this helper, so the calling test is marked as failed but keeps
  // running.
  void insert(const ClipboardItem& item) {
    auto inserted = db_insert_clipboard_item(*db_, item);
    ASSERT_TRUE(inserted.has_value()) << inserted.error().full();
  }

  // Returns a value, which rules out ASSERT here; a failed store is reported and then yields a
  // default outcome, so the caller's comparison still has something to work on.
  InsertOrBumpOutcome store(const ClipboardItem& item, SyncSequence sync = SyncSequence::Assign) {
    auto outcome = db_insert_or_bump_item(*db_, item, sync);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().full();
    return outcome.value_or(InsertOrBumpOutcome{});
  }

  // The column name is pasted into the SQL because SQLite binds values, not identifiers; the id is
  // bound. A missing row and a stored NULL give different texts, so a test can tell "never stored"
  // from "stored without a value".
  std::string column(std::string_view id, const std::string& name) {
    SQLite::Statement query(*db_, "SELECT " + name + " FROM clipboard_items WHERE id = ?");
    query.bind(1, std::string(id));
    if (!query.executeStep()) return "(no row)";
    return query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString();
  }

  std::int64_t scalar(const std::string& sql) { return db_->execAndGet(sql).getInt64(); }

  // Declared before db_ and therefore destroyed after it: the connection closes before the
  // directory object goes.
  sv::testing::TempDir dir_;
  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(ItemWrites, InsertStoresTimesInOneFormAndGivesNewFavouritesTheTopOrder) {
  for (int i = 1; i <= 3; ++i) {
    auto favourite = text_item("f" + std::to_string(i), "fav " + std::to_string(i), i);
    favourite.is_favorite = true;
    insert(favourite);
  }
  auto pinned_favourite = text_item("pf", "pinned favourite", 4);
  pinned_favourite.is_favorite = true;
  pinned_favourite.is_pinned = true;
  // Only updated_at moves, which shows two things below: the fraction is written when it is not
  // zero (10:04:00 against 10:04:00.500), and last_used_at starts out equal to updated_at.
  pinned_favourite.updated_at += std::chrono::milliseconds(500);
  pinned_favourite.group_id = "g1";
  insert(pinned_favourite);
  auto plain = text_item("plain", "plain", 5);
  plain.group_id = "no such group";
  insert(plain);

  EXPECT_EQ(column("f3", "favorite_order"), "3");
  // Favourites and pins are numbered separately: pf is the fourth favourite, after f1 to f3, but
  // the first pinned item.
  EXPECT_EQ(column("pf", "favorite_order"), "4");
  EXPECT_EQ(column("pf", "pin_order"), "1");
  EXPECT_EQ(column("plain", "favorite_order"), "NULL");
  EXPECT_EQ(column("plain", "pin_order"), "NULL");
  EXPECT_EQ(column("pf", "group_id"), "g1");
  EXPECT_EQ(column("plain", "group_id"), "NULL");  // unknown groups store none
  EXPECT_EQ(column("pf", "created_at"), "2024-05-01T10:04:00+00:00");
  EXPECT_EQ(column("pf", "updated_at"), "2024-05-01T10:04:00.500+00:00");
  EXPECT_EQ(column("pf", "last_used_at"), "2024-05-01T10:04:00.500+00:00");
  EXPECT_EQ(column("pf", "sync_seq"), "NULL");

  // Storing the same item again is an error for the plain insert; turning a repeat into a bump is
  // left to db_insert_or_bump_item.
  auto duplicate = db_insert_clipboard_item(*db_, plain);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message(), "failed to insert clipboard item");
}

TEST_F(ItemWrites, ARecopyBumpsTheNewestItemWithThatContent) {
  const auto first = text_item("first", "same text", 0);
  const InsertOrBumpOutcome inserted = store(first);
  // The outcome holds the id of the affected row, whether an existing item was bumped, and the
  // sync value taken. The counter starts at 0, so the first store takes 1.
  EXPECT_EQ(inserted, (InsertOrBumpOutcome{"first", false, 1}));

  auto again = text_item("second", "same text", 30);
  // The copy has an id of its own, so the hash is set by hand to make it count as the same
  // content. The outcome below names "first", not "second".
  again.content_hash = first.content_hash;
  // Taken just before the bump as a lower bound. Comparing the texts gives time order because both
  // are UTC in the same layout, and "+" sorts before ".", which puts a whole second ahead of its
  // fractions.
  const std::string before = item_time_text(time::now_utc());
  const InsertOrBumpOutcome bumped = store(again);
  EXPECT_EQ(bumped, (InsertOrBumpOutcome{"first", true, 2}));

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clipboard_items"), 1);
  EXPECT_EQ(column("first", "use_count"), "2");
  // The bump keeps the creation time of the stored row, while updated_at becomes the moment of the
  // bump and not the 10:30 that the copy carries.
  EXPECT_EQ(column("first", "created_at"), "2024-05-01T10:00:00+00:00");
  EXPECT_GE(column("first", "updated_at"), before);
  EXPECT_EQ(column("first", "last_used_at"), column("first", "updated_at"));
  EXPECT_EQ(column("first", "sync_seq"), "2");
  EXPECT_EQ(scalar("SELECT value FROM sync_counter"), 2);
}

TEST_F(ItemWrites, ARecopyGroupsOnlyUngroupedItemsAndNeverClearsSensitivity) {
  auto grouped = text_item("grouped", "grouped", 0);
  grouped.group_id = "g1";
  insert(grouped);
  insert(text_item("loose", "loose", 1));
  auto secret = text_item("secret", "secret", 2);
  secret.is_sensitive = true;
  insert(secret);
  insert(text_item("open", "open", 3));

  // Stores a copy under a new id with the content and hash of item `id`, and expects it to be
  // merged into that item. Only the group and the sensitive flag vary between the calls.
  auto recopy = [&](const char* id, std::optional<std::string> group, bool sensitive) {
    auto copy = text_item(std::string("copy of ") + id, id, 10);
    copy.content_hash = "hash-" + std::string(id);
    copy.group_id = std::move(group);
    copy.is_sensitive = sensitive;
    EXPECT_TRUE(store(copy, SyncSequence::None).deduplicated);
  };
  recopy("grouped", "g2", false);
  recopy("loose", "g2", false);
  recopy("secret", std::nullopt, false);
  recopy("open", "no such group", true);

  // An item keeps the group it has, so g2 does not replace g1, and an ungrouped one takes the
  // copy's group. Sensitivity can be switched on by a copy but not off: "secret" stays 1 after a
  // copy with false, and "open" becomes 1.
  EXPECT_EQ(column("grouped", "group_id"), "g1");
  EXPECT_EQ(column("loose", "group_id"), "g2");
  EXPECT_EQ(column("secret", "is_sensitive"), "1");
  EXPECT_EQ(column("open", "is_sensitive"), "1");
  EXPECT_EQ(column("open", "group_id"), "NULL");
  EXPECT_EQ(scalar("SELECT value FROM sync_counter"), 0);  // received items take no value
  EXPECT_EQ(column("loose", "sync_seq"), "NULL");
}

TEST_F(ItemWrites, AStoreThatCannotTakeASyncValueLeavesNothingBehind) {
  insert(text_item("old", "old", 0));
  // With its row gone the counter cannot advance, which makes a store fail after it has begun and
  // shows whether its other changes are undone.
  db_->exec("DELETE FROM sync_counter");

  auto failed_insert =
      db_insert_or_bump_item(*db_, text_item("new", "new", 1), SyncSequence::Assign);
  ASSERT_FALSE(failed_insert.has_value());
  EXPECT_EQ(failed_insert.error().full(),
            "failed to advance the sync counter: the sync counter row is missing");
  EXPECT_EQ(column("new", "id"), "(no row)");

  auto recopy = text_item("again", "old", 2);
  recopy.content_hash = "hash-old";
  ASSERT_FALSE(db_insert_or_bump_item(*db_, recopy, SyncSequence::Assign).has_value());
  // The bump path is undone as well: the count would be 2 if the update had outlived the failed
  // counter step.
  EXPECT_EQ(column("old", "use_count"), "1");

  // Without a sync value the same stores go through.
  EXPECT_EQ(store(text_item("new", "new", 1), SyncSequence::None),
            (InsertOrBumpOutcome{"new", false, std::nullopt}));
}

TEST_F(ItemWrites, DeletesGoInChunksOfFiveHundredInOneTransaction) {
  std::vector<std::string> ids;
  {
    // One commit for all 1201 rows instead of one for each; the insert therefore has to work
    // inside a transaction that is already open.
    SQLite::Transaction fill(*db_);
    for (int i = 0; i < 1201; ++i) {
      ids.push_back("i" + std::to_string(i));
      insert(text_item(ids.back(), "item " + std::to_string(i), i));
    }
    fill.commit();
  }
  // A delete that fails in the last chunk takes the first two back too.
  db_->exec(
      "CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.clipboard_items WHEN old.id = 'i1200'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // 1201 ids split into 500, 500 and 201, and i1200 is the last of them, so the trigger fires when
  // two chunks have already been deleted.
  auto refused = db_delete_items_by_ids(*db_, ids, false, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().full(), "failed to delete clipboard items: refused");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clipboard_items"), 1201);
  db_->exec("DROP TRIGGER refuse");

  // Started after the refused call, so that only the statements of the next delete are recorded.
  StatementTrace trace(*db_);
  // An id without a row still takes a place in its chunk, which makes the last one 202 long, but
  // it adds nothing to the count of 1201.
  ids.push_back("unknown");
  auto deleted = db_delete_items_by_ids(*db_, ids, false, false);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().full();
  EXPECT_EQ(deleted->count, 1201u);
  const auto statements = trace.starting_with("DELETE FROM clipboard_items");
  ASSERT_EQ(statements.size(), 3u);
  // The statement has one placeholder for each id, so counting them gives the chunk size.
  auto bound = [](const std::string& sql) { return std::count(sql.begin(), sql.end(), '?'); };
  EXPECT_EQ(bound(statements[0]), 500);
  EXPECT_EQ(bound(statements[1]), 500);
  EXPECT_EQ(bound(statements[2]), 202);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clipboard_items"), 0);
  // The word "item" occurs in each deleted text, so no match means that the full-text index was
  // emptied along with the table.
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM clipboard_items_fts WHERE clipboard_items_fts MATCH 'item'"), 0);
}

TEST_F(ItemWrites, DeletesKeepProtectedItemsAndSumUpWhatWent) {
  auto small = text_item("small", "0123456789", 0);
  auto large = text_item("large", std::string(20, 'x'), 1);
  auto unsized = text_item("unsized", "no size", 2);
  unsized.size = std::nullopt;
  auto image = text_item("image", "", 3);
  image.kind = ClipboardKind::Image;
  image.content = "0f0f.png";
  image.size = 5000;  // image bytes are the caller's to count
  auto favourite = text_item("favourite", "keep me", 4);
  favourite.is_favorite = true;
  auto pinned = text_item("pinned", "keep me too", 5);
  pinned.is_pinned = true;
  for (const auto& item : {small, large, unsized, image, favourite, pinned}) insert(item);
  db_->exec(
      "INSERT INTO image_texts (item_id, status, text, created_at, updated_at)"
      " VALUES ('image', 'done', 'words', 't', 't')");

  const std::vector<std::string> all{"small", "large", "unsized", "image", "favourite", "pinned"};
  auto summary = db_delete_items_by_ids(*db_, all, false, false);
  ASSERT_TRUE(summary.has_value()) << summary.error().full();
  // Four unprotected items go. The 30 bytes are 10 for "small" and 20 for "large"; "unsized" adds
  // nothing, and the image is reported by its file name instead of its 5000 bytes.
  EXPECT_EQ(*summary, (DeleteSummary{{"0f0f.png"}, 4, 30}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM image_texts"), 0);

  // The first flag lets favourites be deleted and the second pinned items. The full list is passed
  // each time: ids already gone are skipped, and the item still protected stays.
  auto favourites = db_delete_items_by_ids(*db_, all, true, false);
  EXPECT_EQ(favourites.value_or(DeleteSummary{}).count, 1u);
  auto pins = db_delete_items_by_ids(*db_, all, false, true);
  EXPECT_EQ(pins.value_or(DeleteSummary{}).count, 1u);

  StatementTrace trace(*db_);
  // The fallback differs from an empty summary on purpose, so a failed call cannot pass for one
  // that had nothing to do.
  EXPECT_EQ(db_delete_items_by_ids(*db_, {}, true, true).value_or(DeleteSummary{{"x"}, 9, 9}),
            DeleteSummary{});
  EXPECT_EQ(trace.size(), 0u);  // not even a transaction
}

TEST_F(ItemWrites, SummariesMerge) {
  DeleteSummary total{{"a.png"}, 2, 10};
  // Merges into the first argument: file names are appended in order, and counts and bytes are
  // added, 2 + 3 and 10 + 5.
  merge_delete_summary(total, DeleteSummary{{"b.png", "c.png"}, 3, 5});
  EXPECT_EQ(total, (DeleteSummary{{"a.png", "b.png", "c.png"}, 5, 15}));
}

TEST_F(ItemWrites, GroupMovesAndCountedUses) {
  insert(text_item("item", "text", 0));
  ASSERT_TRUE(db_set_item_group(*db_, "item", "g2").has_value());
  EXPECT_EQ(column("item", "group_id"), "g2");
  ASSERT_TRUE(db_set_item_group(*db_, "item", std::nullopt).has_value());
  EXPECT_EQ(column("item", "group_id"), "NULL");
  // Unlike a store, which drops an unknown group and saves the item without one, an explicit move
  // reports the foreign key failure.
  auto unknown = db_set_item_group(*db_, "item", "no such group");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().full(),
            "failed to update clipboard item group: FOREIGN KEY constraint failed");

  const std::string before = item_time_text(time::now_utc());
  ASSERT_TRUE(db_bump_item_use(*db_, "item").has_value());
  EXPECT_EQ(column("item", "use_count"), "2");
  EXPECT_GE(column("item", "updated_at"), before);
  EXPECT_EQ(column("item", "last_used_at"), column("item", "updated_at"));
  EXPECT_EQ(column("item", "created_at"), "2024-05-01T10:00:00+00:00");
}

// Uses the overloads that take a pool, whose results are awaited on the runtime. The directory is
// declared first, then the runtime, then the pool, so they are destroyed in the reverse order and
// the pool never outlives the other two.
TEST(ItemWritesOnThePool, StoresAndDeletesRunOnAPooledConnection) {
  sv::testing::TempDir dir;
  auto runtime = test_support::start_runtime();
  auto pool = sv::testing::block_on(
      runtime->handle(), db_open_item_database(runtime->handle(), dir / "clipboard.db", 3));
  ASSERT_TRUE(pool.has_value()) << pool.error().full();

  auto stored = sv::testing::block_on(
      runtime->handle(),
      db_insert_or_bump_item(*pool, text_item("a", "alpha", 0), SyncSequence::Assign));
  EXPECT_EQ(stored.value_or(InsertOrBumpOutcome{}), (InsertOrBumpOutcome{"a", false, 1}));
  auto deleted =
      sv::testing::block_on(runtime->handle(), db_delete_items_by_ids(*pool, {"a"}, false, false));
  EXPECT_EQ(deleted.value_or(DeleteSummary{}).count, 1u);
}

}  // namespace
}  // namespace sv::core::db
