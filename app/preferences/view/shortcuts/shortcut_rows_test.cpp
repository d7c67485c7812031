// The shortcut rows of the shortcuts page: the chips each global shortcut
// shows for its triggers, the danger state with the status line, the row
// that opens its detail page, and the recording field.

#include "app/preferences/view/shortcuts/shortcut_rows.h"

#include <QLabel>
#include <QTest>

#include "app/preferences/view/body.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/shortcuts_test_support.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "ui/chip_button.h"
#include "ui/scroll_area.h"
#include "ui/text_input.h"
#include "ui/button.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using test_support::element;
using test_support::FakeHotkeys;
using test_support::open_view;

using Chips = std::vector<std::pair<std::string, ui::ShortcutChipState>>;

// Runs against a real preferences window on the Shortcuts page, with the hotkeys faked. The
// helpers find widgets by the object names the rows give them, so renaming those breaks the tests.
class ShortcutRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view().preferences_select_page(PreferenceTab::Shortcuts);
    // Lets pending layout and resize events run, which the check of the entry's geometry depends
    // on.
    QApplication::processEvents();
  }
  Preferences& view() { return *opened_.view; }
  // The chips the row of `key` shows, in order.
  Chips chips(std::string_view key) {
    Chips shown;
    auto* summary = element(*opened_.window, QStringLiteral("shortcut-chips-") + qs(key));
    // A missing row gives an empty list, so the comparison fails instead of crashing. A real row
    // has at least one chip.
    if (summary == nullptr) return shown;
    // Children come in the order they were made, which is also their order in the layout, so the
    // list reads as the row does.
    for (auto* chip : summary->findChildren<ui::ShortcutChip*>()) {
      // Skips the pool's hidden chips. Asking relative to the summary leaves out whether the
      // window itself is on screen.
      if (chip->isVisibleTo(summary)) shown.emplace_back(chip->text().toStdString(), chip->state());
    }
    return shown;
  }
  // Null when the row has no status label, so tests assert the pointer before the first use.
  QLabel* status(std::string_view key) {
    return element<QLabel>(*opened_.window, QStringLiteral("shortcut-status-") + qs(key));
  }

  // Members are built in this order and destroyed in reverse, so the texts and fake hotkeys are in
  // place before the window opens and outlast it.
  test_support::EnglishTexts english_;
  FakeHotkeys hotkeys_;
  test_support::OpenView opened_ = open_view();
};

// Table of settings patches and the chips they should give, in order. Each case covers a branch of
// summary_chips: a default, the quick paste switch, the fallback, gaps, all four kinds, and a kind
// the key does not offer.
TEST_F(ShortcutRowsTest, EachRowShowsTheTriggersInUse) {
  using S = ui::ShortcutChipState;
  struct Case {
    const char* what;
    // Holds only what differs from the defaults; "{}" changes nothing.
    const char* patch;
    std::string_view key;
    Chips shown;
  };
  const Case cases[] = {
      {"the defaults", "{}", kOpenClipboardKey, {{"Alt+C", S::Default}}},
      {"quick paste off", "{}", kQuickPasteKey, {{"Off", S::Unset}}},
      {"quick paste on",
       R"({"shortcuts": {"quickPaste": {"enabled": true, "modifiers": "controlAlt"}}})",
       kQuickPasteKey,
       {{"Ctrl+Alt+1", S::Default}}},
      {"nothing in use", "{}", kPastePlainKey, {{"Not set", S::Unset}}},
      {"a double tap and Win+V without a combination",
       R"({"shortcuts": {"openClipboard": "", "doubleTap": {"key": "control"}, "winV": true}})",
       kOpenClipboardKey,
       {{"Double Ctrl", S::Default}, {"Win+V", S::Default}}},
      {"every trigger",
       R"({"shortcuts": {"openClipboard": "Super+Alt+F5", "doubleTap": {"key": "shift"},
                         "mouseTrigger": "back", "winV": true}})",
       kOpenClipboardKey,
       {{"Win+Alt+F5", S::Default},
        {"Double Shift", S::Default},
        {"Mouse Side Button (Back)", S::Default},
        {"Win+V", S::Default}}},
      // Open preferences offers the combination alone.
      {"a trigger another shortcut cannot have",
       R"({"shortcuts": {"doubleTap": {"key": "shift"}}})",
       kOpenPreferenceKey,
       {{"Alt+X", S::Default}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case keeps one patch from leaking into the next.
    auto open = open_view();
    preferences_apply_patch(*open.view, core::json::parse_document(c.patch).value());
    open.view->preferences_select_page(PreferenceTab::Shortcuts);
    Chips shown;
    // The fixture's chips() looks in its own window, so the lookup is repeated here for this one.
    auto* summary = element(*open.window, QStringLiteral("shortcut-chips-") + qs(c.key));
    ASSERT_NE(summary, nullptr);
    for (auto* chip : summary->findChildren<ui::ShortcutChip*>()) {
      if (chip->isVisibleTo(summary)) shown.emplace_back(chip->text().toStdString(), chip->state());
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(ShortcutRowsTest, AConflictOrAFailedHotkeyTurnsTheKeyCapsRedWithTheStatusUnderTheRow) {
  // Alt+X is the default combination for opening the preferences, so this one write makes a
  // conflict.
  preferences_set_value(view(), kOpenClipboardKey, Document("Alt+X"));
  EXPECT_EQ(chips(kOpenClipboardKey), (Chips{{"Alt+X", ui::ShortcutChipState::Danger}}));
  ASSERT_NE(status(kOpenClipboardKey), nullptr);
  EXPECT_TRUE(status(kOpenClipboardKey)->isVisibleTo(opened_.window.get()));
  EXPECT_EQ(status(kOpenClipboardKey)->text(),
            QStringLiteral("Conflicts with \u201COpen Preferences Window\u201D"));
  // Both rows of the pair tell it.
  EXPECT_EQ(chips(kOpenPreferenceKey), (Chips{{"Alt+X", ui::ShortcutChipState::Danger}}));

  // Text chips keep their colours; quick paste shows its modifiers' status.
  preferences_apply_patch(view(),
                          core::json::parse_document(
                              R"({"shortcuts": {"openClipboard": "", "mouseTrigger": "middle",
                                    "quickPaste": {"enabled": true, "modifiers": "alt"}}})")
                              .value());
  // Emptying the combination removes both the red chip and the conflict, since Alt+X now belongs
  // to one shortcut. The mouse chip is plain text and stays in the default state.
  EXPECT_EQ(chips(kOpenClipboardKey),
            (Chips{{"Mouse Middle Button", ui::ShortcutChipState::Default}}));
  EXPECT_FALSE(status(kOpenClipboardKey)->isVisibleTo(opened_.window.get()));
  // Reports the first hotkey of the Alt set as refused, the same one whose "+1" the chip shows.
  hotkeys_.report =
      os::HotkeyFailures{.quick_paste_failed = {os::quick_paste_hotkey_specs(
                                                    true, core::settings::QuickPasteModifiers::Alt)
                                                    .front()
                                                    .first}};
  // Win+V is off already; the write is there to make the rows read the new report, which the
  // assignment alone does not announce.
  preferences_set_value(view(), "shortcuts.winV", Document(false));
  EXPECT_EQ(chips(kQuickPasteKey), (Chips{{"Alt+1", ui::ShortcutChipState::Danger}}));
  EXPECT_EQ(status(kQuickPasteKey)->text(), QStringLiteral("Alt+1 in use by another app"));
}

TEST_F(ShortcutRowsTest, TheWholeRowOpensTheDetailPageInPlaceOfTheSections) {
  auto* entry = element<QAbstractButton>(*opened_.window,
                                         QStringLiteral("shortcut-entry-shortcuts.pastePlain"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->accessibleName(), QStringLiteral("Paste as Plain Text"));
  // It lies over the whole row.
  EXPECT_EQ(entry->geometry(), entry->parentWidget()->rect());
  // QTest hands the click straight to the entry, whatever lies above it, so the geometry check
  // before it is what proves that the entry covers the row.
  QTest::mouseClick(entry, Qt::LeftButton);
  EXPECT_EQ(view().shortcut_state().detail_key(), std::string(kPastePlainKey));
  auto* page = element(*opened_.window, QStringLiteral("preferences-page-shortcuts"));
  auto* detail = element(*opened_.window, QStringLiteral("shortcut-detail-shortcuts.pastePlain"));
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->isVisibleTo(opened_.window.get()));
  EXPECT_FALSE(page->isVisibleTo(opened_.window.get()));
  // The detail page starts at the top.
  EXPECT_EQ(view().body()->scroll()->offset(), 0);

  // A search shows its results instead; clearing it brings the page back.
  view().search_input()->setText(QStringLiteral("plain"));
  // The same `detail` pointer is used through the search and back, so a search may hide the page
  // but must not delete it.
  EXPECT_FALSE(detail->isVisibleTo(opened_.window.get()));
  view().search_input()->clear();
  EXPECT_TRUE(detail->isVisibleTo(opened_.window.get()));

  QTest::mouseClick(element<ui::Button>(*detail, QStringLiteral("shortcut-detail-back")),
                    Qt::LeftButton);
  // Going back has to clear the key as well as swap the pages, because the key is what says that a
  // detail page is open.
  EXPECT_FALSE(view().shortcut_state().detail_key());
  EXPECT_FALSE(detail->isVisibleTo(opened_.window.get()));
  EXPECT_TRUE(page->isVisibleTo(opened_.window.get()));

  // Another page closes it too.
  open_shortcut_detail(view(), kOpenClipboardKey);
  view().preferences_select_page(PreferenceTab::General);
  EXPECT_FALSE(view().shortcut_state().detail_key());
}

TEST_F(ShortcutRowsTest, TheRecordingFieldShowsTheShortcutAndStartsRecording) {
  // Static, so that the control outlives the row: closures of a row may hold it by reference, as
  // the summary's does.
  static const Control recorder = [] {
    Control control;
    control.kind = ControlKind::ShortcutRecorder;
    control.id = "shortcuts.openClipboard";
    control.key = "shortcuts.openClipboard";
    return control;
  }();
  // The row is made by hand, outside the page, so later changes have to reach the field through
  // its own signal connections.
  SettingRow* row = setting_control_row(recorder, view(), true, opened_.window.get());
  auto* field = element<ui::Button>(*row, QStringLiteral("shortcut-shortcuts.openClipboard"));
  ASSERT_NE(field, nullptr);
  // Read right after the row is made, with no setting changed, so the field must already be filled
  // at that point.
  EXPECT_EQ(field->label(), QStringLiteral("Alt+C"));
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_EQ(view().shortcut_state().recording_key(), std::string(kOpenClipboardKey));
  // Global hotkeys pause during recording; otherwise a combination already registered would
  // trigger its action instead of arriving as a key press.
  EXPECT_TRUE(hotkeys_.suspended());
  EXPECT_EQ(field->label(), QStringLiteral("Record shortcut"));
  // The press ends the recording and stores the combination; the label moves from the prompt to
  // the new value.
  test_support::press(view(), Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(field->label(), QStringLiteral("Alt+D"));
  // A write from outside the recorder must show too. The conflict adds the warning sign to the
  // label and puts its message in the tooltip.
  preferences_set_value(view(), kOpenClipboardKey, Document("Alt+X"));
  EXPECT_EQ(field->label(), QStringLiteral("Alt+X \u26A0"));
  EXPECT_EQ(field->toolTip(), QStringLiteral("Conflicts with \u201COpen Preferences Window\u201D"));
}

}  // namespace
}  // namespace sv::app::preferences::view::shortcuts
