/*
 * Drives the list model by hand: the tests set its fields directly, call one operation and compare
 * the returned request and the changed state. No pages are really read, so load stands in for
 * their arrival and pending ranges are cleared by the test itself. Several tests go on with the
 * same model or filter, which makes the order of their steps part of the test.
 */
#include "app/clipboard/model/list_model.h"

#include <gtest/gtest.h>

namespace sv::app::clipboard {
namespace {

ListItemPtr item(std::string id) {
  auto made = std::make_shared<ListItem>();
  made->id = SharedText(std::move(id));
  return made;
}

// Fills rows from..to, the end excluded, with ids such as "id-7". The total is left as it is, so
// tests that need one set it themselves.
void load(ListModel& model, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t row = from; row < to; ++row) {
    model.rows[row] = item("id-" + std::to_string(row));
  }
}

TEST(ListModelWindow, RequestsWholePagesAroundTheVisibleRows) {
  ListModel empty;
  // The total is still 0, so nothing caps the request: row 59 is the last one prefetched, and the
  // page ends there.
  EXPECT_EQ(list_model_set_visible(empty, 0, 30), (ListRequest{0, 60, 0, false}));

  ListModel short_list;
  short_list.total = 45;
  short_list.generation = 3;
  // Rows 10..20 with their margins reach to row 49, but the list ends after row 44, so the end is
  // 45.
  EXPECT_EQ(list_model_set_visible(short_list, 20, 10), (ListRequest{0, 45, 3, false}));
  EXPECT_EQ(short_list.visible, (RowRange{10, 20}));

  ListModel model;
  model.total = 300;
  load(model, 60, 150);
  // The margins ask for rows 65 to 139, whose whole pages are exactly the loaded rows 60 to 149.
  EXPECT_EQ(list_model_set_visible(model, 95, 110), std::nullopt);
  EXPECT_EQ(list_model_refill(model), (ListRequest{60, 150, 0, false}));

  // One missing row asks for its pages again.
  model.rows.erase(149);
  // The refill above left 60..150 pending, which would cover the next request and hide the missing
  // row.
  model.pending.clear();
  EXPECT_EQ(list_model_set_visible(model, 95, 110), (ListRequest{60, 150, 0, false}));
}

TEST(ListModelWindow, APendingRequestCoversTheSameRange) {
  ListModel model;
  model.total = 1000;
  ASSERT_EQ(list_model_set_visible(model, 300, 310), (ListRequest{270, 360, 0, false}));
  EXPECT_EQ(list_model_set_visible(model, 300, 310), std::nullopt);
  // Rows 275 to 335 widen to the same pages, 270..360.
  EXPECT_EQ(list_model_set_visible(model, 305, 306), std::nullopt);  // inside the pending one
  list_model_remove_pending(model, 270, 360);
  EXPECT_TRUE(model.pending.empty());
  // With the range no longer pending and still no rows loaded, the same question is asked anew.
  EXPECT_TRUE(list_model_set_visible(model, 300, 310).has_value());
  // An empty visible range still counts one row.
  EXPECT_EQ(model.visible, (RowRange{300, 310}));
  (void)list_model_set_visible(model, 7, 7);
  EXPECT_EQ(model.visible, (RowRange{7, 8}));
}

TEST(ListModelWindow, ResetAndInvalidateStartNewGenerations) {
  ListModel model;
  model.total = 500;
  load(model, 0, 90);
  model.loaded = true;
  model.visible = {200, 210};
  model.pending = {{0, 30}, {30, 60}};

  // Visible rows 200..210 with margins are 170 to 239, and row 170 belongs to the page that starts
  // at 150.
  EXPECT_EQ(list_model_invalidate(model), (ListRequest{150, 240, 1, true}));
  EXPECT_EQ(model.pending, (std::vector<RowRange>{{150, 240}}));
  EXPECT_EQ(model.rows.size(), 90u);  // kept until the new pages replace them

  EXPECT_EQ(list_model_reset(model), (ListRequest{0, 30, 2, true}));
  EXPECT_TRUE(model.rows.empty());
  EXPECT_EQ(model.total, 0u);
  EXPECT_FALSE(model.loaded);
  EXPECT_EQ(model.visible, (RowRange{0, 30}));
  EXPECT_EQ(model.pending, (std::vector<RowRange>{{0, 30}}));
  // Even a forced request is refused if it ends before the first row.
  EXPECT_EQ(list_model_request_window(model, -100, -1, true, false), std::nullopt);
}

TEST(ListModelPrune, KeepsNinetyRowsOnEachSideOfTheVisibleCentre) {
  ListModel model;
  model.total = 400;
  // These 200 rows are above the threshold. The visible centre is row 304, so the cuts fall on
  // both sides.
  load(model, 200, 400);
  model.visible = {300, 310};
  list_model_prune(model);
  EXPECT_EQ(model.rows.size(), 181u);
  EXPECT_TRUE(model.rows.contains(214));
  EXPECT_TRUE(model.rows.contains(394));
  EXPECT_FALSE(model.rows.contains(213));
  EXPECT_FALSE(model.rows.contains(395));

  // Fewer than 181 cached rows are left alone.
  ListModel small;
  small.total = 400;
  load(small, 0, 180);
  // The visible rows lie far from the cached ones, so a prune that did run would drop all 180 and
  // be noticed.
  small.visible = {350, 360};
  list_model_prune(small);
  EXPECT_EQ(small.rows.size(), 180u);
}

TEST(ListModelLookups, FindRowsByIndexAndId) {
  ListModel model;
  // Loads rows 5, 6 and 7 while the total stays 0; the lookups go by the cached rows alone.
  load(model, 5, 8);
  EXPECT_EQ(list_model_item_at(model, 6)->id, "id-6");
  EXPECT_EQ(list_model_item_at(model, 9), nullptr);
  EXPECT_EQ(list_model_row_of_id(model, "id-7"), 7u);
  EXPECT_EQ(list_model_row_of_id(model, "nope"), std::nullopt);

  ListFocus focus{.top_row = 5};
  EXPECT_EQ(list_focused_row(focus, model), 5u);
  EXPECT_TRUE(list_is_focused(focus, 5, "whatever"));
  list_state_set_focus_id(focus, "id-7");
  EXPECT_EQ(list_focused_row(focus, model), 7u);
  // The row passed in is 5, but the item is in row 7: the id alone decides.
  EXPECT_TRUE(list_is_focused(focus, 5, "id-7"));
  EXPECT_FALSE(list_is_focused(focus, 5, "id-5"));
  EXPECT_FALSE(list_state_focus_id_if_changed(focus, "id-7"));
  // An id is stored whether or not its item is loaded.
  EXPECT_TRUE(list_state_focus_id_if_changed(focus, "gone"));
  EXPECT_EQ(list_focused_row(focus, model), 5u);  // not loaded: the top row
}

// The filter is changed step by step, so each check builds on the choices left by the ones before
// it.
TEST(EmptyState, ChoosesTheMessageOfTheActiveChoices) {
  ListFilter filter;
  EXPECT_EQ(empty_state_message_key(filter).message_key, "clipboard:empty.history");
  filter.category = ClipboardKind::Files;
  EXPECT_EQ(empty_state_message_key(filter).message_key, "clipboard:empty.category");
  filter.category.reset();
  filter.range = ListRange::Favorites;
  filter.group_id = "g";
  filter.keyword = "x";
  const EmptyState state = empty_state_message_key(filter);
  // Favourites show in the key alone; the state has no field for them.
  EXPECT_EQ(state, (EmptyState{.message_key = "clipboard:empty.searchGroupFavorites",
                               .search = true,
                               .group = true}));
  filter.category = ClipboardKind::Image;
  // With the kind added all four choices are active, which is index 15, the last key.
  EXPECT_EQ(empty_state_message_key(filter).message_key,
            "clipboard:empty.searchGroupFavoriteCategory");
  filter.keyword.clear();
  filter.range = ListRange::All;
  EXPECT_EQ(empty_state_message_key(filter).message_key, "clipboard:empty.groupCategory");

  filter.search.apps.push_back({});
  // The group and the category are still set in the filter, yet the expected state names neither,
  // since an app filter overrules them.
  EXPECT_EQ(empty_state_message_key(filter),
            (EmptyState{.message_key = "clipboard:empty.filtered", .filtered = true}));
}

}  // namespace
}  // namespace sv::app::clipboard
