/*
 * Runs the item operations on a started core and checks both their results and the rows they leave
 * behind, which are read back with plain SQL. The fixture helpers insert items, call the tasks and
 * print a section as short strings, so a test can state an expected order on one line. The tests
 * cover orders, notes, edits and groups, and the last one checks how a pin and an index build
 * share the store lock.
 */
#include "core/ops/item_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/ingest.h"
#include "core/root/capture.h"
#include "core/db/query_indexes.h"
#include "core/root/query_index_build.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"

namespace sv::core::ops {
namespace {

using db::ClipboardKind;
using db::ClipboardSubKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starts a core for each test and adds helpers that read the database directly, so a check does
// not depend on the code under test.
class ItemState : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }

  // The expression goes into the SELECT as it stands, and the answer is text, so a true condition
  // reads "1". Joining with || gives NULL as soon as one part is NULL, which is why such columns
  // are tested with IS NULL.
  std::string column(const db::ClipboardItem& item, const std::string& expression) const {
    return query_text("SELECT " + expression + " FROM clipboard_items WHERE id = '" + item.id +
                      "'");
  }

  // The section's items from the top, as "content:order".
  std::vector<std::string> section(ReorderSection which) const {
    // The inner SELECT sorts the rows before group_concat joins them. The join uses a space, so
    // contents in these tests must not contain one. A row without an order yields NULL and is left
    // out of the joined text.
    const std::string sql =
        which == ReorderSection::Pinned
            ? "SELECT group_concat(content || ':' || pin_order, ' ') FROM (SELECT content, "
              "pin_order FROM clipboard_items WHERE is_pinned = 1 ORDER BY pin_order DESC)"
            : "SELECT group_concat(content || ':' || favorite_order, ' ') FROM (SELECT content, "
              "favorite_order FROM clipboard_items WHERE is_favorite = 1 AND is_pinned = 0 "
              "ORDER BY favorite_order DESC)";
    std::vector<std::string> out;
    std::string all = query_text(sql);
    // For "b:2 a:1" the first space is at 3, which gives "b:2" and a new start at 4. The second
    // search finds none; substr then cuts the oversized length to the rest, "a:1", and the loop
    // ends.
    for (std::size_t start = 0; start < all.size();) {
      const std::size_t end = all.find(' ', start);
      out.push_back(all.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }

  // Items get their numbers in the order of these calls, so the one marked last is on top.
  db::ClipboardItem favorite(std::string_view text) {
    const auto item = insert_text(text);
    EXPECT_EQ(run(ops_toggle_favorite_task(root(), item.id)), true);
    return item;
  }

  // The anchor comes before the moved item, as in the task; swapping them still compiles and tests
  // a different move.
  Result<void> reorder(ReorderPlacement placement, const db::ClipboardItem& anchor,
                       const db::ClipboardItem& moved, ReorderSection which) {
    return run(ops_reorder_items_task(root(), placement, anchor.id, moved.id, which));
  }
};

TEST_F(ItemState, FavouritesAndPinsGoToTheTopOfTheirSection) {
  const auto a = favorite("a");
  const auto b = favorite("b");
  EXPECT_THAT(section(ReorderSection::Favorites), ElementsAre("b:2", "a:1"));
  EXPECT_EQ(run(ops_toggle_favorite_task(root(), a.id)), false);
  EXPECT_EQ(column(a, "favorite_order IS NULL"), "1");

  // The pins give a 1 and b 2. Unpinning a sets its order to NULL, and pinning it again takes the
  // maximum 2 plus one, so a ends at 3 and the number 1 stays unused.
  EXPECT_EQ(run(ops_toggle_pinned_task(root(), a.id)), true);
  EXPECT_EQ(run(ops_toggle_pinned_task(root(), b.id)), true);
  EXPECT_EQ(run(ops_toggle_pinned_task(root(), a.id)), false);
  EXPECT_EQ(run(ops_toggle_pinned_task(root(), a.id)), true);  // pinned again: on top
  EXPECT_THAT(section(ReorderSection::Pinned), ElementsAre("a:3", "b:2"));

  // The full error text is the context of the call followed by the message from the toggle itself.
  EXPECT_EQ(run(ops_toggle_pinned_task(root(), "gone")).error().full(),
            "failed to toggle clipboard item pinned: clipboard item not found: gone");
}

TEST_F(ItemState, ReorderMovesWithinTheSectionAndNumbersItAnew) {
  const auto a = favorite("a");
  const auto b = favorite("b");
  const auto c = favorite("c");
  ASSERT_THAT(section(ReorderSection::Favorites), ElementsAre("c:3", "b:2", "a:1"));
  // Drops the events recorded so far, so that the list checked below holds those of the three
  // reorders alone.
  events_->clear();

  // Taking a out of [c, b, a] and inserting it before c gives [a, c, b], numbered 3, 2, 1.
  ASSERT_TRUE(reorder(ReorderPlacement::Before, c, a, ReorderSection::Favorites));
  EXPECT_THAT(section(ReorderSection::Favorites), ElementsAre("a:3", "c:2", "b:1"));
  // Taking b out of [a, c, b] leaves [a, c]; after a means position 1, so the result is [a, b, c].
  ASSERT_TRUE(reorder(ReorderPlacement::After, a, b, ReorderSection::Favorites));
  EXPECT_THAT(section(ReorderSection::Favorites), ElementsAre("a:3", "b:2", "c:1"));
  // Onto itself: nothing written, still a success that reloads the views.
  ASSERT_TRUE(reorder(ReorderPlacement::After, b, b, ReorderSection::Favorites));
  EXPECT_THAT(section(ReorderSection::Favorites), ElementsAre("a:3", "b:2", "c:1"));
  EXPECT_THAT(events_->names(),
              ElementsAre("ClipboardReloaded", "ClipboardReloaded", "ClipboardReloaded"));

  // A pinned favourite belongs to the pinned section.
  ASSERT_EQ(run(ops_toggle_pinned_task(root(), a.id)), true);
  // The moved item is checked before the anchor, so each of these two calls reaches its own
  // message.
  EXPECT_EQ(reorder(ReorderPlacement::Before, b, a, ReorderSection::Favorites).error().full(),
            "item to reorder is not in the requested section");
  EXPECT_EQ(reorder(ReorderPlacement::Before, a, b, ReorderSection::Favorites).error().full(),
            "reorder anchor is not in the requested section");
  // The refused moves wrote nothing: b and c keep 2 and 1, although a left the section with number
  // 3.
  EXPECT_THAT(section(ReorderSection::Favorites), ElementsAre("b:2", "c:1"));

  EXPECT_EQ(reorder_placement_from_offset(1), ReorderPlacement::After);
  EXPECT_FALSE(reorder_placement_from_offset(2).has_value());
}

TEST_F(ItemState, NotesAreTrimmedAndMayMarkTheItemFavourite) {
  const auto item = insert_text("noted");
  // With whitespace alone the result has no note and the column holds NULL, not an empty string.
  auto blank = run(ops_set_note_task(root(), item.id, "  \n "));
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(*blank, (NoteOutcome{std::nullopt, false}));
  EXPECT_EQ(column(item, "note IS NULL"), "1");

  patch_settings(R"({"clipboard": {"content": {"autoFavorite": true}}})");
  EXPECT_EQ(run(ops_set_note_task(root(), item.id, "  blank ")), (NoteOutcome{"blank", true}));
  // No other item is a favourite yet, so the automatic mark gives order 1.
  EXPECT_EQ(column(item, "note || ' ' || is_favorite || ' ' || favorite_order"), "blank 1 1");
  // This one takes order 2. If the next note put the item on top again, its order would become 3
  // instead of staying 1.
  favorite("other");
  // An item that already has a favourite order keeps it.
  ASSERT_TRUE(run(ops_set_note_task(root(), item.id, "again")));
  EXPECT_EQ(column(item, "favorite_order"), "1");
  // The setting is still on, but without a note the result must not report a mark.
  EXPECT_EQ(run(ops_set_note_task(root(), item.id, std::nullopt)), (NoteOutcome{}));
}

TEST_F(ItemState, EditKeepsTheOriginalUntilRestored) {
  const auto item = insert_text("first text");
  ASSERT_TRUE(run(ops_edit_text_task(root(), item.id, "second")));
  // A second edit before the restore shows that the snapshot comes from the first one: the restore
  // below must give "first text", not "second". The spaces around the address must be gone from
  // the content, the hash and the size of 19.
  ASSERT_TRUE(run(ops_edit_text_task(root(), item.id, "  https://example.com  ")));
  EXPECT_EQ(column(item, "content || ' ' || sub_kind || ' ' || size"),
            "https://example.com url 19");
  EXPECT_EQ(column(item, "content_hash"),
            clipboard::content_hash(ClipboardKind::Text, "https://example.com"));
  // An edit must leave the timestamps and the use count alone, since the list position depends on
  // none of it changing.
  EXPECT_EQ(column(item, "updated_at = created_at AND use_count = 1"), "1");

  ASSERT_TRUE(run(ops_restore_original_task(root(), item.id)));
  EXPECT_EQ(column(item, "content || ' ' || (sub_kind IS NULL) || ' ' || summary"),
            "first text 1 first text");
  EXPECT_EQ(column(item, "content_hash"), item.content_hash);
  // The first restore cleared the snapshot, so a second one finds nothing to give back.
  EXPECT_EQ(run(ops_restore_original_task(root(), item.id)).error().full(),
            "No original content to restore");
}

TEST_F(ItemState, ACopyOfTheEditedTextFindsTheEditedItem) {
  const auto item = insert_text("draft");
  ASSERT_TRUE(run(ops_edit_text_task(root(), item.id, "  final text\n")));
  // Goes through the capture path with the trimmed text. The match on the edited item works only
  // if the edit stored the same content and hash that a capture would.
  auto copied = run(root::persist_captured_item(root(), *clipboard::plain_text_record("final text"),
                                                std::nullopt));
  ASSERT_TRUE(copied.has_value());
  EXPECT_TRUE(copied->deduplicated);
  EXPECT_EQ(copied->id, item.id);
}

TEST_F(ItemState, EditingRichTextAndRefusedEdits) {
  // Begins as a plain record, so that the searchable values come from the shown text, and then
  // gets markup as its content.
  db::ClipboardItem html = *clipboard::plain_text_record("shown text");
  html.sub_kind = ClipboardSubKind::Html;
  html.content = "<p>shown text</p>";
  html = insert(std::move(html));
  // The text it shows: nothing to write.
  ASSERT_TRUE(run(ops_edit_text_task(root(), html.id, "shown text ")));
  EXPECT_EQ(column(html, "original_content IS NULL"), "1");
  // A real change replaces the markup with plain text and clears the sub-kind; the restore has to
  // bring both back.
  ASSERT_TRUE(run(ops_edit_text_task(root(), html.id, "plain now")));
  EXPECT_EQ(column(html, "content || ' ' || (sub_kind IS NULL)"), "plain now 1");
  ASSERT_TRUE(run(ops_restore_original_task(root(), html.id)));
  EXPECT_EQ(column(html, "content || ' ' || sub_kind"), "<p>shown text</p> html");

  const auto image = insert_image(2, 2);
  EXPECT_EQ(run(ops_edit_text_task(root(), image.id, "x")).error().full(),
            "Only text records can be edited");
  EXPECT_EQ(run(ops_edit_text_task(root(), html.id, " \t")).error().full(),
            "Content cannot be empty");
  // An unknown id already fails while the item is loaded, so the message is that of the load and
  // not the one for a vanished text record.
  EXPECT_EQ(run(ops_edit_text_task(root(), "gone", "x")).error().full(),
            "clipboard item not found: gone");
}

TEST_F(ItemState, GroupMoves) {
  const auto item = insert_text("grouped");
  execute(
      "INSERT INTO clipboard_groups (id, name, icon, is_hidden, sort_order, created_at, "
      "updated_at) VALUES ('g1', 'g', 'i', 0, 0, '2024-01-01T00:00:00+00:00', "
      "'2024-01-01T00:00:00+00:00')");
  ASSERT_TRUE(run(ops_set_item_group_task(root(), item.id, "g1")));
  EXPECT_EQ(column(item, "group_id"), "g1");
  ASSERT_TRUE(run(ops_clear_item_group_task(root(), item.id)));
  EXPECT_EQ(column(item, "group_id IS NULL"), "1");
  // The id that worked above is now unknown, so the refusal depends on the groups stored at the
  // time of the call.
  execute("DELETE FROM clipboard_groups");
  EXPECT_EQ(run(ops_set_item_group_task(root(), item.id, "g1")).error().full(), "分组不存在");
  // Neither the moves nor the refused one may emit an event.
  EXPECT_THAT(events_->names(), IsEmpty());
}

// A pin while a list query index build waits for the store: the build gives
// way before it starts an index, so the pin lands before any index is built
// rather than after the first one (a trigger notes the indexes that the pin
// finds).
TEST_F(ItemState, AnEditGoesBeforeTheIndexBuildThatWaitsWithIt) {
  const auto item = insert_text("pin me");
  std::string names;
  // Removes every list index so that the build has all of them to create, and collects the names
  // as a quoted list for the IN clause below.
  for (const db::QueryIndex& index : db::item_query_indexes()) {
    execute("DROP INDEX " + std::string(index.name));
    names += (names.empty() ? "'" : ", '") + std::string(index.name) + "'";
  }
  // The trigger fires within the pin's own UPDATE, so the count it stores is the number of indexes
  // present at that moment, whatever the build does afterwards.
  execute(
      "CREATE TABLE indexes_at_pin (count INTEGER);"
      "CREATE TRIGGER note_indexes_at_pin AFTER UPDATE OF is_pinned ON clipboard_items BEGIN"
      " INSERT INTO indexes_at_pin SELECT count(*) FROM sqlite_master"
      " WHERE type = 'index' AND name IN (" +
      names + "); END");

  // A delete or clean-up run holds the store while both arrive.
  sv::testing::CapturedLog log;
  // Takes the core as a parameter, not a capture, so the coroutine frame itself keeps it alive.
  auto hold = [](std::shared_ptr<root::CoreRoot> core)
      -> asio::awaitable<Result<runtime::AsyncRwLock::ExclusiveGuard>> {
    co_return co_await core->store_lock.lock_exclusive();
  };
  auto held = run(hold(root()));
  ASSERT_TRUE(held.has_value());
  // The optional allows the lock to be released at a chosen point with reset, once both tasks are
  // waiting.
  std::optional<runtime::AsyncRwLock::ExclusiveGuard> store(std::move(*held));
  auto build = runtime().spawn(root::build_missing_query_indexes(root()));
  // Waits until the build has logged its line, so that it is under way before the pin is started.
  ASSERT_TRUE(sv::testing::eventually([&] { return log.has_line("list query indexes"); }));
  auto pin = runtime().spawn(ops_toggle_pinned_task(root(), item.id));
  // The lock may be released only once the pin's request has been counted; otherwise the build
  // could run before the pin had asked for the store.
  ASSERT_TRUE(sv::testing::eventually([&] { return core().prompt_store_requests == 1; }));
  store.reset();

  EXPECT_EQ(pin.wait().value_or(false), true);
  const auto built = build.wait();
  ASSERT_TRUE(built.has_value()) << built.error().full();
  EXPECT_EQ(*built, db::item_query_indexes().size());
  // One pin leaves one row, and 0 says that it ran before the first index. Had the build created
  // one first, the count would be at least 1.
  EXPECT_EQ(query_text("SELECT group_concat(count) FROM indexes_at_pin"), "0");
}

}  // namespace
}  // namespace sv::core::ops
