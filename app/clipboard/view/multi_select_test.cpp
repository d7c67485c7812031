/*
 * Checks the multi-selection through a bench whose source answers only when told, which makes the
 * states between request and answer visible. A typical case loads rows, gives a command, answers
 * the parked refs or delete call and then compares the list's selection, the toasts and the
 * intents. The helpers produce matching ids: `refs` numbers its items i0, i1 and so on, and the
 * rows are named the same way, so an answer can cover loaded and unloaded rows alike.
 */
#include "app/clipboard/view/multi_select.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/clipboard/view/item_ops_test_support.h"
#include "testing/captured_log.h"
#include "ui/confirm.h"
#include "ui/modal_layer.h"

namespace sv::app::clipboard {
namespace {

using ops_testing::click;
using ops_testing::item;
using ops_testing::OpsBench;
using ops_testing::OpsSource;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Sorted because the checked set has no order of its own. The order is that of strings, so "i10"
// would come before "i2" in an expected list.
std::vector<std::string> checked_ids(const ListSelection& selection) {
  std::vector<std::string> ids;
  for (const auto& entry : selection.checked) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The first `favorites` items are favourites and none is pinned: refs(3, 1) gives i0 as a
// favourite and i1 and i2 as ordinary items.
std::vector<ItemRef> refs(std::size_t count, std::size_t favorites = 0) {
  std::vector<ItemRef> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({SharedText("i" + std::to_string(i)), i < favorites, false});
  }
  return out;
}

// Gives an empty string when no dialog is open or the top one is not a confirmation, so a
// comparison fails instead of crashing.
QString confirm_message(QWidget& window) {
  const auto layers = ui::open_modal_layers(&window);
  if (layers.isEmpty()) return {};
  auto* body = layers.back()->findChild<ui::ConfirmBody*>();
  return body ? body->shown_message() : QString();
}

// The copy command: in multi-select mode the checked items decide, and with
// none checked nothing is copied, not the focused row.
TEST(MultiSelect, TheCopyTargetFollowsTheModeAndTheCheckedItems) {
  // For several checked items `expected` lists the acceptable targets, not a sequence: the command
  // yields one id, and any of them will do.
  struct Case {
    const char* name;
    bool multi_select;
    std::vector<std::string> checked;
    std::optional<std::string> focused;
    std::vector<std::string> expected;  // empty: nothing copied
  };
  const Case cases[] = {
      {"none checked", true, {}, "focused", {}},
      {"one checked", true, {"a"}, "focused", {"a"}},
      {"several checked", true, {"a", "b", "c"}, "focused", {"a", "b", "c"}},
      {"no multi-select", false, {}, "focused", {"focused"}},
      {"no multi-select, nothing focused", false, {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListSelection selection;
    selection.active = c.multi_select;
    for (const std::string& id : c.checked) selection.checked[id] = {false, false};
    const std::optional<std::string> target = selection_copy_target(selection, c.focused);
    if (c.expected.empty()) {
      EXPECT_EQ(target, std::nullopt);
    } else {
      ASSERT_TRUE(target.has_value());
      // The set keeps no order: any checked item is the first it yields.
      EXPECT_THAT(c.expected, ::testing::Contains(*target));
    }
  }
}

TEST(MultiSelect, SelectAllChecksRowsNotYetLoadedAndASecondOneUnchecksThem) {
  OpsBench bench;
  bench.load({item("i0"), item("i1")}, 10000);  // 30 rows at most are loaded
  bench.selection->select_all();
  EXPECT_TRUE(bench.list->selection().active);
  EXPECT_TRUE(bench.list->selection().select_all_loading);
  OpsSource::answer(bench.source->refs, refs(10000));
  // A reference to the list's own state, so the checks after the second select_all see the new
  // values.
  const ListSelection& selection = bench.list->selection();
  EXPECT_FALSE(selection.select_all_loading);
  EXPECT_EQ(selection.checked.size(), 10000u);
  EXPECT_TRUE(selection.checked.contains("i9999"));
  EXPECT_TRUE(selection.all_checked);
  EXPECT_FALSE(selection.anchor_id);

  bench.selection->select_all();
  EXPECT_TRUE(selection.checked.empty());
  EXPECT_TRUE(selection.active);  // still in multi-select mode
  // Unchecking is done locally: no second request for refs was parked.
  EXPECT_TRUE(bench.source->refs.empty());
}

TEST(MultiSelect, AStaleAnswerIsDroppedAndAFailureReported) {
  testing::CapturedLog log;
  OpsBench bench;
  bench.load({item("i0")}, 100);
  bench.selection->select_all();
  // The request holds the older clear count, so its 100 refs must not bring the marks back.
  selection_clear(bench.list->selection());  // cleared while the answer is on its way
  OpsSource::answer(bench.source->refs, refs(100));
  EXPECT_TRUE(bench.list->selection().checked.empty());
  // Even a dropped answer has to lift the loading flag, or pasting and deleting would stay
  // blocked.
  EXPECT_FALSE(bench.list->selection().select_all_loading);

  // The dropped answer never set all_checked, so this call asks the source again instead of
  // clearing.
  bench.selection->select_all();
  OpsSource::answer(bench.source->refs, fail("database is locked"));
  EXPECT_TRUE(bench.list->selection().checked.empty());
  EXPECT_THAT(log.warnings(), ElementsAre("Select items failed: database is locked"));
}

TEST(MultiSelect, RangesRunFromTheAnchorEitherWay) {
  // Both directions must check the same four rows, i2 to i5, with both ends included.
  for (const auto& [anchor, clicked] : {std::pair("i2", "i5"), std::pair("i5", "i2")}) {
    SCOPED_TRACE(std::string(anchor) + " to " + clicked);
    OpsBench bench;
    std::vector<ListItemPtr> rows;
    for (int i = 0; i < 8; ++i) rows.push_back(item("i" + std::to_string(i)));
    bench.load(rows);
    // Checks the first row and makes it the anchor the range starts from.
    bench.selection->enter_with(anchor);
    bench.selection->select_range(clicked);
    OpsSource::answer(bench.source->refs, refs(8));
    EXPECT_EQ(checked_ids(bench.list->selection()),
              (std::vector<std::string>{"i2", "i3", "i4", "i5"}));
  }
  // An anchor that is no longer among the matching items: the click alone.
  OpsBench bench;
  // The answer below holds i0, i1 and i2 but not "gone", so no range can be formed. Only i2 is
  // toggled, and the mark on "gone" stays.
  bench.load({item("i0"), item("gone"), item("i2")});
  bench.selection->enter_with("gone");
  bench.selection->select_range("i2");
  OpsSource::answer(bench.source->refs, refs(3));
  EXPECT_EQ(checked_ids(bench.list->selection()), (std::vector<std::string>{"gone", "i2"}));
}

TEST(MultiSelect, AShiftClickChecksTheRangeAndAPlainClickOneRow) {
  OpsBench bench;
  std::vector<ListItemPtr> rows;
  for (int i = 0; i < 6; ++i) rows.push_back(item("i" + std::to_string(i)));
  bench.load(rows);
  bench.window.show();
  // The key press below goes to the native window, which has to exist and be shown first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.window));
  bench.selection->enter_with("i1");
  // row_click takes no modifier, so Shift has to be held down on the window while the click is
  // made.
  QTest::keyPress(bench.window.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
  bench.operations->row_click(std::string("i4"), "i4", 1);
  // Released before the answer arrives: whether the click means a range is settled at the click,
  // not when the refs come in.
  QTest::keyRelease(bench.window.windowHandle(), Qt::Key_Shift, Qt::NoModifier);
  OpsSource::answer(bench.source->refs, refs(6));
  EXPECT_EQ(checked_ids(bench.list->selection()),
            (std::vector<std::string>{"i1", "i2", "i3", "i4"}));
  // Without Shift the click toggles one row, so i2 loses its mark, the others keep theirs and the
  // source is not asked.
  bench.operations->row_click(std::string("i2"), "i2", 1);
  EXPECT_TRUE(bench.source->refs.empty());
  EXPECT_EQ(checked_ids(bench.list->selection()), (std::vector<std::string>{"i1", "i3", "i4"}));
}

TEST(MultiSelect, BatchDeleteCountsAndSparesProtectedItems) {
  OpsBench bench;  // favourites may not be deleted by default
  bench.load({item("i0"), item("i1"), item("i2")}, 3);
  bench.selection->select_all();
  OpsSource::answer(bench.source->refs, refs(3, 1));  // i0 is a favourite
  bench.selection->confirm_batch_delete();
  // Three items are checked, but the favourite i0 is left out before the question is put, so the
  // dialog speaks of two.
  EXPECT_EQ(confirm_message(bench.window).toStdString(),
            i18n::i18n_text_count("commands:batchDeleteConfirm.content", 2));
  click(bench.window, "sv-confirm-ok");
  ASSERT_EQ(bench.source->deleted_ids.size(), 1u);
  EXPECT_THAT(bench.source->deleted_ids[0], ElementsAre("i1", "i2"));
  EXPECT_EQ(bench.source->counts[0].name, "delete-items");  // neither permission
  EXPECT_TRUE(bench.list->selection().select_all_loading);
  // select_all_loading is still set by the running delete, so the call returns before it opens a
  // dialog.
  bench.selection->confirm_batch_delete();  // blocked while the delete waits
  EXPECT_FALSE(ui::dialog_is_open(&bench.window));

  // Gives a row the focus, so that the check further down can show that the restart drops it.
  bench.list->list_focus_item("i1");
  // Forgets the earlier page requests, so that the one counted below is the restart's.
  bench.source->pages.clear();
  OpsSource::answer(bench.source->counts, std::uint64_t{2});
  EXPECT_THAT(bench.toasts,
              ElementsAre(i18n::i18n_text_count("commands:messages.itemsDeleted", 2)));
  const ListSelection& selection = bench.list->selection();
  EXPECT_FALSE(selection.active);
  EXPECT_TRUE(selection.checked.empty());
  EXPECT_FALSE(bench.list->focus().focused_id);
  ASSERT_EQ(bench.source->pages.size(), 1u);  // the list starts again at the top
  EXPECT_EQ(bench.source->pages[0].query.offset, 0u);
  EXPECT_THAT(bench.intents, ElementsAre(static_cast<int>(PanelIntent::Kind::Changed)));
}

TEST(MultiSelect, PermissionsFollowTheSettingsAndTheView) {
  // Both permissions are on and the view is the favourites range, so favourites may go whether or
  // not the rule limits them to that view.
  core::settings::Settings settings;
  settings.clipboard.content.delete_favorite_items = true;
  settings.clipboard.content.delete_pinned_items = true;
  OpsBench bench(settings);
  ListFilter favourites;
  favourites.range = ListRange::Favorites;
  bench.list->list_apply_query(favourites);
  // Clears the page requests made so far, so that load answers the one that follows the reset.
  bench.source->pages.clear();
  bench.list->list_reset_view();
  bench.load({item("f", true, true)});
  bench.selection->enter_with("f");
  bench.selection->confirm_batch_delete();
  click(bench.window, "sv-confirm-ok");
  ASSERT_EQ(bench.source->counts.size(), 1u);
  EXPECT_EQ(bench.source->counts[0].name, "delete-items favourites pinned");
}

TEST(MultiSelect, OnlyProtectedItemsGiveTheProtectedToastAndNoDialog) {
  OpsBench bench;
  bench.load({item("p", false, true), item("q", false, true)});
  bench.selection->enter_with("p");
  bench.selection->enter_with("q");
  // Pinned items are protected under the default settings, so each of the two calls ends in a
  // toast. Both toasts carry the same key.
  bench.selection->confirm_batch_delete();
  bench.selection->confirm_batch_delete();
  EXPECT_FALSE(ui::dialog_is_open(&bench.window));
  EXPECT_THAT(bench.toasts, ElementsAre(i18n::i18n_text("clipboard:selection.protected"),
                                        i18n::i18n_text("clipboard:selection.protected")));
  EXPECT_THAT(bench.toast_keys, ElementsAre(kProtectedToastId, kProtectedToastId));
}

TEST(MultiSelect, AFailedBatchDeleteKeepsTheSelection) {
  OpsBench bench({}, {});
  bench.load({item("a"), item("b")});
  bench.selection->enter_with("a");
  bench.selection->confirm_batch_delete();
  click(bench.window, "sv-confirm-ok");
  // The mode and the mark on "a" must survive the failure, and the loading flag must be lifted, so
  // that the delete can be repeated at once.
  OpsSource::answer(bench.source->counts, fail("disk full"));
  EXPECT_TRUE(bench.list->selection().active);
  EXPECT_THAT(checked_ids(bench.list->selection()), UnorderedElementsAre("a"));
  EXPECT_FALSE(bench.list->selection().select_all_loading);
}

}  // namespace
}  // namespace sv::app::clipboard
