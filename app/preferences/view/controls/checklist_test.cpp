// The checklist dialogs of the quick actions and the group bar: ticking,
// the row click, the order of the checked values, reordering by a drop,
// and what Save and Cancel write, on a running core and without one.

#include "app/preferences/view/controls/checklist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <algorithm>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/view_test_support.h"
#include "ui/modal_layer.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::settle;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ItemDialog = ChecklistDialog<ItemAction>;

// The lookup goes through ChecklistBody because a class template cannot carry Q_OBJECT. The
// dynamic_cast then recovers the typed dialog, and gives null when the open checklist holds the
// other enumeration.
ItemDialog* checklist_in(const QWidget& window) {
  return dynamic_cast<ItemDialog*>(
      in_dialog<ChecklistBody>(window, QStringLiteral("checklist-rows")));
}

// Ids follow positions, not values: after a drop the same id finds the same row widget showing
// another value.
ChecklistRow* checklist_row_at(const QWidget& window, int position) {
  return in_dialog<ChecklistRow>(window, QStringLiteral("checklist-") + QString::number(position));
}

// A row's click away from its checkbox: on the label at the right end.
void click_row_label(ChecklistRow* row) {
  // A failed ASSERT leaves this helper only; the calling test carries on with its next statement.
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
}

// A dragged value dropped on `row`, as the drag of another row delivers it.
void drop_on_checklist_row(ChecklistRow* row, std::uint8_t value) {
  QMimeData data;
  // The payload is the value's byte written as decimal text, so a byte of 12 travels as the two
  // characters "12".
  data.setData(QString::fromLatin1(kChecklistRowMimeType), QByteArray::number(value));
  // Events are sent straight to the row because a real QDrag would start a nested event loop. The
  // enter event has to come first, as it does in a real drag. Both events only point at `data`,
  // which therefore has to outlive the second send.
  QDragEnterEvent enter(row->rect().center(), Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(row, &enter);
  EXPECT_TRUE(row->drop_target());
  QDropEvent drop(QPointF(row->rect().center()), Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(row, &drop);
  // Entering marks the row and dropping must clear the mark again, or it would stay highlighted
  // after the drag.
  EXPECT_FALSE(row->drop_target());
}

// Counting the updates, not just looking at the final settings, is what shows that a save arrived
// as one patch and that a cancel sent none.
std::size_t settings_updates(const core::root::EventRecorder& events) {
  const auto names = events.names();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), "SettingsUpdated"));
}

TEST(ChecklistOffered, StoredValuesFirstOnceEachThenTheMissingInDeclarationOrder) {
  core::settings::Settings settings;
  // Delete is stored twice but offered once, at its first place. Two distinct stored values and
  // the eleven missing ones make the thirteen expected below.
  settings.clipboard.content.item_action_order = {ItemAction::Delete, ItemAction::Copy,
                                                  ItemAction::Delete};
  EXPECT_THAT(
      offered_item_actions(settings),
      ElementsAre(ItemAction::Delete, ItemAction::Copy, ItemAction::Paste, ItemAction::PastePlain,
                  ItemAction::PastePath, ItemAction::CopyPlain, ItemAction::SplitWords,
                  ItemAction::OpenLink, ItemAction::SendEmail, ItemAction::Reveal, ItemAction::Note,
                  ItemAction::Star, ItemAction::PinItem));
  // An empty stored list must still offer the four entries; otherwise a user who switched them all
  // off could not bring any back.
  settings.clipboard.window.group_bar = {};
  EXPECT_THAT(offered_group_bar_entries(settings),
              ElementsAre(GroupBarEntry::Favorite, GroupBarEntry::Text, GroupBarEntry::Image,
                          GroupBarEntry::Files));
  settings.clipboard.window.group_bar = {GroupBarEntry::Files, GroupBarEntry::Text};
  EXPECT_THAT(offered_group_bar_entries(settings),
              ElementsAre(GroupBarEntry::Files, GroupBarEntry::Text, GroupBarEntry::Favorite,
                          GroupBarEntry::Image));
}

TEST(ChecklistDialogState, TicksOnceUnticksEveryCopyAndReadsInDisplayOrder) {
  // The dialog stands alone here, with no window and no core, and the handlers are called
  // directly. One label for every value is enough, since only the state is checked.
  ItemDialog dialog(
      {ItemAction::Paste, ItemAction::Copy, ItemAction::Delete},
      {ItemAction::Copy, ItemAction::Delete, ItemAction::Copy},
      [](std::uint8_t) {
        return ChecklistLabel{QStringLiteral("x"), ui::IconName::Info};
      },
      checklist_item_actions_set, checklist_item_actions_toggle);
  // A value read twice from the settings loses both copies when unticked.
  checklist_item_actions_set(dialog, ItemAction::Copy, false);
  EXPECT_THAT(dialog.checked(), ElementsAre(ItemAction::Delete));
  // Delete is already ticked, so ticking it again must not append a second copy.
  checklist_item_actions_set(dialog, ItemAction::Delete, true);
  EXPECT_THAT(dialog.checked(), ElementsAre(ItemAction::Delete));
  checklist_item_actions_toggle(dialog, ItemAction::Delete);
  EXPECT_TRUE(dialog.checked().empty());
  // Row 2 shows Delete, the third offered value. Its checkbox proves that the handler also redrew
  // the rows, not just changed the bytes.
  EXPECT_FALSE(dialog.rows()[2]->checkbox()->isChecked());

  // Delete ticked before paste; paste is shown first, so it is read first.
  checklist_item_actions_toggle(dialog, ItemAction::Delete);
  checklist_item_actions_toggle(dialog, ItemAction::Paste);
  EXPECT_THAT(dialog.checked(), ElementsAre(ItemAction::Delete, ItemAction::Paste));
  // The dialog keeps the order of ticking; the reading rearranges the ticked values to follow the
  // rows, so the two expectations differ on purpose.
  const auto reading = read_item_actions_checklist(&dialog);
  ASSERT_TRUE(reading);
  EXPECT_THAT(reading->checked, ElementsAre(ItemAction::Paste, ItemAction::Delete));
  // The comparison is on the dumped text, so it also fixes the key names and their order. Copy is
  // unticked, yet it stays in itemActionOrder and keeps its place for later.
  EXPECT_EQ(item_actions_patch(*reading).dump(),
            R"({"clipboard":{"content":{"itemActionOrder":["paste","copy","delete"],)"
            R"("itemActions":["paste","delete"]}}})");
  // A null dialog stands for one that is gone before it could be read; the result is none, not an
  // empty reading.
  EXPECT_FALSE(read_item_actions_checklist(nullptr));
}

TEST(ChecklistDialogState, ADropMovesTheValueAndAnythingElseChangesNothing) {
  ItemDialog dialog(
      {ItemAction::Paste, ItemAction::Copy, ItemAction::Delete}, {},
      [](std::uint8_t) {
        return ChecklistLabel{QStringLiteral("x"), ui::IconName::Info};
      },
      checklist_item_actions_set, checklist_item_actions_toggle);
  // Delete moves from position 2 to 0, and paste and copy each shift down by one.
  drop_on_checklist_row(dialog.rows()[0], static_cast<std::uint8_t>(ItemAction::Delete));
  EXPECT_THAT(dialog.items(), ElementsAre(ItemAction::Delete, ItemAction::Paste, ItemAction::Copy));
  // The row widgets stay where they are and are given new values, so row 0 must now report Delete.
  EXPECT_EQ(dialog.rows()[0]->value(), static_cast<std::uint8_t>(ItemAction::Delete));

  // With three offered values the valid positions are 0 to 2. The three calls below each hit a
  // different reason to do nothing.
  const std::vector<ItemAction> before = dialog.items();
  dialog.checklist_move(static_cast<std::uint8_t>(ItemAction::Delete), 0);  // its own place
  dialog.checklist_move(static_cast<std::uint8_t>(ItemAction::Copy), 3);    // past the end
  dialog.checklist_move(static_cast<std::uint8_t>(ItemAction::Star), 1);    // not offered
  EXPECT_EQ(dialog.items(), before);
}

class ChecklistOnCore : public test_support::PreferencesOnCore {
 protected:
  void SetUp() override {
    // The labels are compared as English text, so the strings are loaded before the base class
    // sets up the view.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    PreferencesOnCore::SetUp();
    // Events recorded during set-up are dropped so that the counts in the tests start from zero.
    events_->clear();
  }
  QWidget& window() { return *window_; }
  // Settling after the click lets the write task, which waits for the dialog's answer, run before
  // the test looks at the result.
  void press(const char* button) {
    click(in_dialog(window(), QString::fromLatin1(button)));
    settle();
  }
};

TEST_F(ChecklistOnCore, RowClicksAndSaveWriteTheCheckedActionsInDisplayOrder) {
  // The stored order names three of the thirteen actions, so the dialog has to add the other ten
  // after them.
  patch_settings(
      R"({"clipboard":{"content":{"itemActions":[],"itemActionOrder":["paste","delete","reveal"]}}})");
  reopen();
  // The patch above is itself a settings change; clearing again leaves only the save to be
  // counted.
  events_->clear();
  preferences_run_action(*view_, "actions.visible");
  ASSERT_TRUE(ui::dialog_is_open(&window()));
  ItemDialog* dialog = checklist_in(window());
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->rows().size(), 13u);
  EXPECT_EQ(checklist_row_at(window(), 0)->label(), QStringLiteral("Paste"));
  EXPECT_EQ(checklist_row_at(window(), 1)->label(), QStringLiteral("Delete"));
  EXPECT_EQ(checklist_row_at(window(), 1)->checkbox()->accessibleName(), QStringLiteral("Delete"));
  // The preferences' own label, where the panel's menu says "Show in folder".
  EXPECT_EQ(checklist_row_at(window(), 2)->label(), QStringLiteral("Show in File Manager"));
  EXPECT_EQ(checklist_row_at(window(), 2)->checkbox()->accessibleName(),
            QStringLiteral("Show in File Manager"));

  // Delete first by its checkbox, then paste by a click on its row.
  click(checklist_row_at(window(), 1)->checkbox());
  click_row_label(checklist_row_at(window(), 0));
  EXPECT_THAT(dialog->checked(), ElementsAre(ItemAction::Delete, ItemAction::Paste));
  press("sv-dialog-ok");
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.clipboard.content.item_actions ==
           std::vector<ItemAction>{ItemAction::Paste, ItemAction::Delete};
  }));
  // The stored order grew from three names to all thirteen: rows that were never touched are
  // written too.
  EXPECT_EQ(core::root::settings_snapshot(core()).clipboard.content.item_action_order,
            offered_item_actions(view_->settings()));
  EXPECT_EQ(settings_updates(*events_), 1u);
}

TEST_F(ChecklistOnCore, AReorderAloneRewritesBothKeysInOneUpdate) {
  const auto before = core::root::settings_snapshot(core()).clipboard.content;
  preferences_run_action(*view_, "actions.visible");
  ItemDialog* dialog = checklist_in(window());
  ASSERT_NE(dialog, nullptr);
  // No checkbox is touched, so any change in the checked actions comes from the new order alone.
  drop_on_checklist_row(checklist_row_at(window(), 0),
                        static_cast<std::uint8_t>(ItemAction::Delete));
  press("sv-dialog-ok");
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.clipboard.content.item_action_order.front() == ItemAction::Delete;
  }));
  const auto after = core::root::settings_snapshot(core()).clipboard.content;
  // Delete leads the order; the checked actions are the same ones, now in
  // the order shown, so delete leads them too.
  EXPECT_EQ(after.item_action_order.front(), ItemAction::Delete);
  // The expected list is built by walking the new order and keeping what was checked before. With
  // copy and delete checked and delete now leading, that gives delete, copy.
  std::vector<ItemAction> checked;
  for (const ItemAction action : after.item_action_order) {
    if (std::find(before.item_actions.begin(), before.item_actions.end(), action) !=
        before.item_actions.end()) {
      checked.push_back(action);
    }
  }
  // This relies on Delete being among the actions checked before the drop.
  EXPECT_EQ(checked.front(), ItemAction::Delete);
  EXPECT_EQ(after.item_actions, checked);
  EXPECT_EQ(settings_updates(*events_), 1u);
}

TEST_F(ChecklistOnCore, AllGroupBarEntriesOffWritesAnEmptyListAndCancelWritesNothing) {
  preferences_run_action(*view_, "appearance.groupBar");
  ASSERT_NE(checklist_row_at(window(), 3), nullptr);
  EXPECT_EQ(checklist_row_at(window(), 0)->label(), QStringLiteral("Favorites"));
  click(checklist_row_at(window(), 0)->checkbox());  // untick the favourites
  press("sv-dialog-cancel");
  EXPECT_FALSE(ui::dialog_is_open(&window()));
  settle();
  EXPECT_EQ(settings_updates(*events_), 0u);
  EXPECT_FALSE(view_->settings_copy().writing());

  // The second dialog must start from the settings, not from the cancelled one. Had the earlier
  // untick survived, the first click below would tick favorites again and the saved list would not
  // be empty.
  preferences_run_action(*view_, "appearance.groupBar");
  for (int position = 0; position < 4; ++position) {
    click_row_label(checklist_row_at(window(), position));
  }
  press("sv-dialog-ok");
  ASSERT_TRUE(written(
      [](const core::settings::Settings& s) { return s.clipboard.window.group_bar.empty(); }));
  EXPECT_EQ(settings_updates(*events_), 1u);
}

TEST(ChecklistWithoutCore, SaveKeepsTheChangeInTheViewsCopy) {
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  test_support::OpenView open = test_support::open_view();
  preferences_run_action(*open.view, "appearance.groupBar");
  ASSERT_TRUE(ui::dialog_is_open(open.window.get()));
  // Position 1 is the text entry in the starting order favorite, text, image, files.
  click_row_label(checklist_row_at(*open.window, 1));  // untick the text entry
  click(in_dialog(*open.window, QStringLiteral("sv-dialog-ok")));
  settle();
  EXPECT_THAT(open.view->settings().clipboard.window.group_bar,
              ElementsAre(GroupBarEntry::Favorite, GroupBarEntry::Image, GroupBarEntry::Files));
}

// Both checklists in each theme and language, saved when
// SV_UI_SNAPSHOT_DIR names a folder.
TEST_F(ChecklistOnCore, Snapshots) {
  if (!ui::theme_installed()) ui::install_theme(false);
  // Without the variable the value is empty and no file is written, but the grabs still run and
  // must give an image.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const QString tag = QString::fromLatin1(dark ? "dark-" : "light-") +
                          (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      for (const char* action : {"actions.visible", "appearance.groupBar"}) {
        preferences_run_action(*view_, action);
        settle();
        ASSERT_TRUE(ui::dialog_is_open(&window()));
        const QImage image = window().grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromUtf8(dir));
          image.save(QString::fromUtf8(dir) + "/checklist-" + QString::fromLatin1(action) + "-" +
                     tag + ".png");
        }
        // Cancelling closes the dialog without a write, so the next pass opens a new one in its
        // own theme and language.
        press("sv-dialog-cancel");
      }
      // The picture a dragged row shows under the pointer, as wide as a row.
      ChecklistPreview preview(QStringLiteral("Split words"));
      // The preview has no parent or layout to size it, so its width is set by hand and its height
      // comes from the hint.
      preview.resize(472, preview.sizeHint().height());
      const QImage dragged = preview.grab().toImage();
      EXPECT_FALSE(dragged.isNull());
      if (!dir.isEmpty())
        dragged.save(QString::fromUtf8(dir) + "/checklist-preview-" + tag + ".png");
    }
  }
  // Theme mode and strings are shared by the whole process, so they are put back for the tests
  // that run afterwards.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::view
