/*
 * Runs the item operations against a started core and checks what the list would receive. The
 * tests insert items through the fixture, drive a task to its end with block_on, and compare rows,
 * totals and flags. Pages list the newest item first, so the expected summaries run against the
 * order of insertion. Where text recognition matters, the same recorded image text is tried with
 * the extension installed and without it.
 */
#include "core/ops/items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/root/root_test_support.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace sv::core::ops {
namespace {

using sv::testing::block_on;

using RootItemOps = root::test_support::RunningCore;

// Three of the four texts match "alpha". The first page ends at 0 + 2, below the total of 3, so
// more follow; the second ends at 2 + 1, which equals it.
TEST_F(RootItemOps, ListPagesCountTheFilteredItems) {
  start();
  for (const char* text : {"alpha one", "alpha two", "beta", "alpha three"}) insert_text(text);
  db::ItemQuery query;
  query.search = "alpha";
  query.limit = 2;
  auto first = block_on(runtime(), root_list_items_task(root(), query));
  ASSERT_TRUE(first.has_value()) << first.error().full();
  ASSERT_EQ(first->rows.size(), 2u);
  EXPECT_EQ(first->rows[0].item.summary, "alpha three");
  EXPECT_EQ(first->total, 3);
  EXPECT_TRUE(first->has_more);
  query.offset = 2;
  auto last = block_on(runtime(), root_list_items_task(root(), query));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->rows.size(), 1u);
  EXPECT_FALSE(last->has_more);

  // This count knows no filter: "beta" is included, so it is 4 where the filtered total was 3.
  EXPECT_EQ(block_on(runtime(), root_count_items_task(root())), 4);
  const auto beta = insert_text("beta two");
  auto found = block_on(runtime(), root_get_item_task(root(), beta.id));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->content, "beta two");
  // An id that does not exist must come back as a success holding no item, not as an error.
  EXPECT_EQ(block_on(runtime(), root_get_item_task(root(), "gone")), std::nullopt);
}

// Checks that a page without a total still knows whether rows follow, and that the separate count
// ignores the page window and can be abandoned.
TEST_F(RootItemOps, RowsComeWithoutTheCountWhichFollowsOnItsOwn) {
  start();
  for (const char* text : {"alpha one", "alpha two", "beta", "alpha three"}) insert_text(text);
  db::ItemQuery query;
  query.search = "alpha";
  struct Case {
    std::int64_t offset;
    std::int64_t limit;
    std::vector<std::string> summaries;
    bool has_more;
  };
  // The cases cover the edges of reading one row ahead: a page with one match left over, a page
  // that the three matches fill exactly, and a last page with fewer rows than its limit. The exact
  // fit is the one that a plain "page is full" test would get wrong.
  for (const Case& c : std::vector<Case>{
           {0, 2, {"alpha three", "alpha two"}, true},
           {0, 3, {"alpha three", "alpha two", "alpha one"}, false},
           {2, 2, {"alpha one"}, false},
       }) {
    query.offset = c.offset;
    query.limit = c.limit;
    auto page = block_on(runtime(), root_list_rows_task(root(), query));
    ASSERT_TRUE(page.has_value()) << page.error().full();
    std::vector<std::string> summaries;
    for (const ListPageRow& row : page->rows) summaries.push_back(row.item.summary.value_or(""));
    EXPECT_EQ(summaries, c.summaries) << c.offset << " " << c.limit;
    EXPECT_EQ(page->has_more, c.has_more) << c.offset << " " << c.limit;
  }
  auto never = [] { return false; };
  // The query still has offset 2 and limit 2 from the last case, yet the count must be 3: it
  // covers the matches, not the page.
  EXPECT_EQ(block_on(runtime(), root_count_list_items_task(root(), query, never)), 3);
  auto replaced = [] { return true; };
  // The same query was counted just before, and still a callback that answers true must end in the
  // abandoned error rather than in 3.
  auto dropped = block_on(runtime(), root_count_list_items_task(root(), query, replaced));
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().full(), db::kCountAbandoned);
}

// Compares the two routes to a row: the page query and the lookup by id. They fetch the item
// differently, so a change to one that the other does not follow shows up here.
TEST_F(RootItemOps, OneListRowIsPresentedAsOnAPage) {
  start();
  insert_text("first");
  const auto text = insert_text("second text");
  execute(
      "INSERT INTO clipboard_apps (id, name, platform, created_at, updated_at) VALUES "
      "('app.a', 'A', 'linux', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  // Ties the newest item to an application, so that the lookup's own read of clipboard_apps is
  // exercised.
  execute("UPDATE clipboard_items SET source_app_id = 'app.a' WHERE id = '" + text.id + "'");
  db::ItemQuery query;
  // One row, newest first, is the second text, the same item that is then fetched by id.
  query.limit = 1;
  auto page = block_on(runtime(), root_list_items_task(root(), query));
  ASSERT_TRUE(page.has_value()) << page.error().full();
  auto row = block_on(runtime(), root_get_list_item_task(root(), text.id));
  ASSERT_TRUE(row.has_value()) << row.error().full();
  ASSERT_TRUE(row->has_value());
  EXPECT_EQ((*row)->item.id, page->rows.at(0).item.id);
  EXPECT_EQ((*row)->item.summary, page->rows.at(0).item.summary);
  EXPECT_EQ((*row)->item.available_actions, page->rows.at(0).item.available_actions);
  // The lookup loads the full text, so an empty content shows that it was removed to match a page
  // row.
  EXPECT_TRUE((*row)->item.content.empty());
  EXPECT_EQ((*row)->item.source_app_name, "A");
  EXPECT_EQ(block_on(runtime(), root_get_list_item_task(root(), "gone"))->has_value(), false);
}

TEST_F(RootItemOps, RecognisedTextIsSearchedOnlyWhileRecognitionIsAvailable) {
  // Installed before the start, so the core runs with the extension from the beginning.
  install_ocr_extension();
  start();
  const auto image = insert_image(2, 2);
  // The word "invoice" exists only in this recorded text, so a hit can come from nowhere else.
  record_image_text(image.id, "invoice number");
  db::ItemQuery query;
  query.search = "invoice";
  query.limit = 10;
  auto page = block_on(runtime(), root_list_items_task(root(), query));
  ASSERT_TRUE(page.has_value()) << page.error().full();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_TRUE(page->rows[0].image_text.has_image_text);
  EXPECT_TRUE(page->rows[0].image_text.image_text_matched);
  const auto& actions = page->rows[0].item.available_actions;
  const auto save = std::find(actions.begin(), actions.end(), db::ListItemAction::SaveImage);
  ASSERT_NE(save, actions.end());
  // Guards the next line: if SaveImage were the last action, save + 1 would be the end and could
  // not be read.
  ASSERT_NE(save + 1, actions.end());
  EXPECT_EQ(*(save + 1), db::ListItemAction::CopyImageText);

  auto fragments = block_on(runtime(), root_item_fragments_task(root(), image.id));
  ASSERT_TRUE(fragments.has_value() && fragments->has_value());
  // "invoice number" gives two fragments; the space between the words is not one of them.
  ASSERT_EQ((*fragments)->fragments.size(), 2u);
  EXPECT_EQ((*fragments)->fragments[1].text, "number");
  // A text item containing the searched word has no fragments, because only images are split.
  const auto text = insert_text("invoice");
  EXPECT_EQ(block_on(runtime(), root_item_fragments_task(root(), text.id)), std::nullopt);
}

// The text is recorded in the database here too; what is missing is the extension, and that alone
// must hide it from the search and from the fragments.
TEST_F(RootItemOps, WithoutRecognitionImagesHaveNoRecognisedText) {
  start();
  const auto image = insert_image(2, 2);
  record_image_text(image.id, "invoice number");
  db::ItemQuery query;
  query.search = "invoice";
  query.include_image_text = true;  // the caller's wish does not count
  query.limit = 10;
  auto page = block_on(runtime(), root_list_items_task(root(), query));
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->rows.empty());
  EXPECT_EQ(block_on(runtime(), root_item_fragments_task(root(), image.id)), std::nullopt);
}

}  // namespace
}  // namespace sv::core::ops
