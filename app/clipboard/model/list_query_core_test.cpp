// The page query of the panel against a real store: the filter's choices
// reach the core's item query in the form the store filters by.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/clipboard/model/filter.h"
#include "core/clipboard/ingest.h"
#include "core/ops/items.h"
#include "core/root/root_test_support.h"

namespace sv::app::clipboard {
namespace {

using ::testing::UnorderedElementsAreArray;

// Each test gets its own fixture object, and SetUp starts the core before the test body inserts or
// queries anything.
class ListQueryOnStore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }

  // The sub kind is set by hand after the record is built, replacing whatever the record came
  // with, nullopt included. So "rich one" can be filed as Rtf without holding any RTF.
  core::db::ClipboardItem text(std::string_view content,
                               std::optional<ClipboardSubKind> sub_kind = std::nullopt) {
    auto record = core::clipboard::plain_text_record(content);
    record->sub_kind = sub_kind;
    return insert(std::move(*record));
  }

  // The ids of every item the list shows for the query, and checks that
  // converting the page back for the panel keeps them.
  std::vector<std::string> listed(ListQuery query) {
    // Overrides the limit in this by-value copy with one far above the five items at most that a
    // test inserts, so a single page holds every match.
    query.limit = 100;
    auto page = run(core::ops::root_list_items_task(root(), list_query_to_core(query)));
    // The streamed error is evaluated only when the expectation fails, so error() is not called on
    // a good page. An ASSERT would not compile in a function that returns a value, hence the early
    // return below.
    EXPECT_TRUE(page.has_value()) << page.error().full();
    std::vector<std::string> ids;
    if (!page) return ids;
    for (auto& row : page->rows) ids.push_back(list_item_from_core(std::move(row)).id.str());
    return ids;
  }
};

TEST_F(ListQueryOnStore, TheRichKindListsRtfAndHtmlTexts) {
  const auto rtf = text("rich one", ClipboardSubKind::Rtf);
  const auto html = text("rich two", ClipboardSubKind::Html);
  text("https://example.com", ClipboardSubKind::Url);
  text("plain words");

  ListQuery query;
  search_filters_toggle_kind(query.filter.search, FilterKind::Rich);
  EXPECT_THAT(listed(query), UnorderedElementsAreArray({rtf.id, html.id}));
  // The second toggle takes Rich off again, which leaves no kind filter, so all four texts are
  // listed.
  search_filters_toggle_kind(query.filter.search, FilterKind::Rich);
  EXPECT_EQ(listed(query).size(), 4u);
}

TEST_F(ListQueryOnStore, TheImageTabTakesSingleImageFilesToo) {
  const auto image = insert_image(4, 3);
  const auto single = insert_files({"/home/u/photo.JPG"});
  // Two images in one item: counted under Files, but not expected under Image.
  insert_files({"/home/u/a.png", "/home/u/b.png"});
  insert_files({"/home/u/notes.txt"});
  // The content spells the category's name, which must not be enough to list it there.
  text("image");

  ListQuery query;
  query.filter.category = ClipboardKind::Image;
  EXPECT_THAT(listed(query), UnorderedElementsAreArray({image.id, single.id}));
  query.filter.category = ClipboardKind::Files;
  // The single photo is listed here as well as under Image, so the count is photo, pair and text
  // file.
  EXPECT_EQ(listed(query).size(), 3u);
}

TEST_F(ListQueryOnStore, AppsGroupsRangesAndSearchNarrowTheList) {
  const auto from_a = text("alpha from a");
  const auto from_b = text("alpha from b");
  const auto starred = text("beta starred");
  text("alpha elsewhere");
  execute(
      "INSERT INTO clipboard_apps (id, name, platform, created_at, updated_at) VALUES "
      "('app.a', 'A', 'linux', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'), "
      "('app.b', 'B', 'linux', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  execute("UPDATE clipboard_items SET source_app_id = 'app.a' WHERE id = '" + from_a.id + "'");
  execute("UPDATE clipboard_items SET source_app_id = 'app.b', group_id = NULL WHERE id = '" +
          from_b.id + "'");
  execute("UPDATE clipboard_items SET is_favorite = 1 WHERE id = '" + starred.id + "'");

  ListQuery apps;
  // One app entry may carry several ids. No item comes from app.zzz, yet from_a is found through
  // app.a, so the ids within an entry are alternatives, and so are the two entries.
  apps.filter.search.apps = {
      SourceApp{std::make_shared<const std::vector<std::string>>(
                    std::vector<std::string>{"app.zzz", "app.a"}),
                SharedText("A"), std::nullopt},
      SourceApp{std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"app.b"}),
                SharedText("B"), std::nullopt}};
  EXPECT_THAT(listed(apps), UnorderedElementsAreArray({from_a.id, from_b.id}));

  ListQuery favorites;
  favorites.filter.range = ListRange::Favorites;
  // Set together with the Favorites range, which has to win: otherwise the two settings would
  // cancel out and list nothing.
  favorites.hide_favorites = true;
  EXPECT_THAT(listed(favorites), UnorderedElementsAreArray({starred.id}));
  ListQuery hidden;
  hidden.hide_favorites = true;
  EXPECT_EQ(listed(hidden).size(), 3u);

  ListQuery search;
  search.filter.keyword = "alpha";
  EXPECT_EQ(listed(search).size(), 3u);
}

TEST_F(ListQueryOnStore, TheTodayRangeKeepsOnlyItemsFromLocalMidnightOn) {
  text("old");  // seeded in 2024
  const auto recent = text("recent");
  // Moves one item's creation time to now, so it alone falls into today's range.
  execute("UPDATE clipboard_items SET created_at = '" +
          core::time::format_rfc3339(core::time::now_utc(), core::time::UtcSuffix::PlusZero) +
          "' WHERE id = '" + recent.id + "'");
  ListQuery query;
  query.filter.search.since = SinceRange::Today;
  EXPECT_THAT(listed(query), UnorderedElementsAreArray({recent.id}));
}

}  // namespace
}  // namespace sv::app::clipboard
