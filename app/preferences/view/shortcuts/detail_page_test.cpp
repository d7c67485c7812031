// The detail page of a global shortcut: its header, the trigger cards with
// their controls and the add-trigger control, recording in a card, the
// conflict inside the key-combination card, and the quick-paste page. With
// SV_UI_SNAPSHOT_DIR set the pages are written there in both themes and
// languages.

#include "app/preferences/view/shortcuts/detail_page.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/preferences/view/body.h"
#include "app/preferences/view/controls/choices.h"
#include "app/preferences/view/shortcuts/blocks.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/shortcuts/shortcuts_test_support.h"
#include "ui/button.h"
#include "ui/popup_menu.h"
#include "ui/scroll_area.h"
#include "ui/select.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using test_support::element;
using test_support::FakeHotkeys;
using test_support::open_view;
using test_support::press;

// Gives the tests an open preferences window driven by fake global hotkeys. Members initialise in
// declaration order, so the English texts and the fake exist before open_view() runs, and they
// outlive the window on destruction. A test normally calls open() with a shortcut key, finds
// widgets by id through shown(), clicks them or calls the view's functions, then compares both the
// settings copy and the widgets. Before open() runs view_ is null, so code that comes earlier has
// to go through opened_.view.
class DetailPageTest : public ::testing::Test {
 protected:
  test_support::EnglishTexts english_;
  // Stores the view pointer, opens the row of `key`, then runs pending events so that the lookups
  // that follow see the page after its queued work.
  void open(std::string_view key) {
    view_ = opened_.view;
    open_shortcut_detail(*view_, key);
    QApplication::processEvents();
  }
  // The shown widget of an element id on the open page.
  template <class T = QWidget>
  T* shown(const char* id) {
    // isVisibleTo() asks whether the widget would show if the window did, so the lookup doesn't
    // depend on the window being on screen. A hidden widget and a missing one both give null; a
    // test that dereferences the result directly relies on the widget being there.
    auto* found = element<T>(*opened_.window, QString::fromLatin1(id));
    return found != nullptr && found->isVisibleTo(opened_.window.get()) ? found : nullptr;
  }

  // Declared ahead of opened_ so that the fake is already constructed when the view is opened.
  FakeHotkeys hotkeys_;
  test_support::OpenView opened_ = open_view();
  Preferences* view_ = nullptr;
};

// The labels and flags of the add-trigger menu, which it opens.
std::vector<std::pair<std::string, bool>> add_trigger_menu(ui::Button& button) {
  // The click only requests the menu; the popup may appear after further events, hence the wait
  // that follows.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_TRUE(sv::testing::process_events_until([] { return QApplication::activePopupWidget(); }));
  // The cast gives null when no popup came up or when it isn't a QMenu. The empty list returned
  // then makes the caller's comparison fail instead of crashing here.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  std::vector<std::pair<std::string, bool>> entries;
  if (menu == nullptr) return entries;
  EXPECT_EQ(menu->objectName(), QStringLiteral("dropdown-menu:shortcut-add-trigger-button"));
  for (const ui::MenuRow* row : menu->findChildren<ui::MenuRow*>()) {
    // A row without an id is kept with an empty name, so an unexpected row still shows up in the
    // comparison. The order of the rows counts too, because the caller compares whole vectors.
    entries.emplace_back(row->item().id.value_or(QString()).toStdString(), row->item().disabled);
  }
  // The menu is still open at this point; closing it is left to the caller.
  return entries;
}

TEST_F(DetailPageTest, OpenClipboardOffersEveryTriggerAndShowsTheKeyCombinationFirst) {
  open(kOpenClipboardKey);
  EXPECT_EQ(shown<QLabel>("shortcut-detail-title")->text(),
            QStringLiteral("Open Clipboard Window"));
  EXPECT_TRUE(shown<QLabel>("shortcut-detail-description")
                  ->text()
                  .endsWith(QStringLiteral("working. Any of the triggers below works.")));
  ASSERT_NE(shown("shortcut-card-combo"), nullptr);
  EXPECT_EQ(shown<ui::ShortcutChip>("shortcut-combo-chip")->text(), QStringLiteral("Alt+C"));
  EXPECT_EQ(shown<ui::ShortcutChip>("shortcut-combo-chip")->state(),
            ui::ShortcutChipState::Default);
  for (const char* card : {"shortcut-card-doubleTap", "shortcut-card-mouse", "shortcut-card-winV",
                           "shortcut-not-set"}) {
    EXPECT_EQ(shown(card), nullptr) << card;
  }
  // The combination is in use already; the other three can be added.
  EXPECT_EQ(add_trigger_menu(*shown<ui::Button>("shortcut-add-trigger-button")),
            (std::vector<std::pair<std::string, bool>>{{"shortcut-add-combo", true},
                                                       {"shortcut-add-doubleTap", false},
                                                       {"shortcut-add-mouse", false},
                                                       {"shortcut-add-winV", false}}));
  // Closes the popup that add_trigger_menu() left open, before the test goes on to the page
  // underneath.
  QApplication::activePopupWidget()->close();

  // Each added trigger starts where it always starts, whatever was used
  // last; each removal switches it off.
  preferences_set_value(*view_, "shortcuts.mouseTrigger", Document("back"));
  shortcut_trigger_remove(*view_, kOpenClipboardKey, TriggerKind::Mouse);
  EXPECT_EQ(view_->settings().shortcuts.mouse_trigger, core::settings::MouseTrigger::Disabled);
  // Adds the triggers through the function itself, not through the menu. Mouse was "back" just
  // before its removal, so reading Middle below proves that the old button isn't remembered.
  for (const TriggerKind kind : {TriggerKind::DoubleTap, TriggerKind::Mouse, TriggerKind::WinV}) {
    shortcut_add_trigger(*view_, kOpenClipboardKey, kind);
  }
  const auto& shortcuts = view_->settings().shortcuts;
  EXPECT_EQ(shortcuts.double_tap.key, core::settings::DoubleTapKey::Control);
  EXPECT_EQ(shortcuts.mouse_trigger, core::settings::MouseTrigger::Middle);
  EXPECT_TRUE(shortcuts.win_v);
  // The settings above can be read straight after the calls; the cards are looked up once pending
  // events have run.
  QApplication::processEvents();
  for (const char* card :
       {"shortcut-card-doubleTap", "shortcut-card-mouse", "shortcut-card-winV"}) {
    EXPECT_NE(shown(card), nullptr) << card;
  }
  // With the combination and the three added triggers all in use, nothing is left to add and the
  // control goes away.
  EXPECT_EQ(shown("shortcut-add-trigger"), nullptr);
  EXPECT_EQ(shown<ui::Select>("shortcut-double-tap-key")->selected_value(),
            QStringLiteral("control"));
  EXPECT_EQ(shown<ui::Select>("shortcut-double-tap-side")->selected_value(), QStringLiteral("any"));
  EXPECT_EQ(shown<ui::Select>("shortcut-mouse-button")->selected_value(), QStringLiteral("middle"));
  // A select writes the value chosen.
  auto* side = shown<ui::Select>("shortcut-double-tap-side");
  // Emitting the signal stands in for a user's pick and exercises the handler alone. Index 2 has
  // to map to Right, so reordering the side options breaks this check.
  Q_EMIT side->activated(2);
  EXPECT_EQ(view_->settings().shortcuts.double_tap.side, core::settings::DoubleTapSide::Right);

  // Removing the combination leaves it not set, not at its default.
  QTest::mouseClick(shown<ui::Button>("shortcut-remove-combo"), Qt::LeftButton);
  EXPECT_EQ(view_->settings().shortcuts.open_clipboard, "");
  EXPECT_EQ(shown("shortcut-card-combo"), nullptr);
  for (const char* kind : {"doubleTap", "mouse", "winV"}) {
    // The id is put together from the kind, "shortcut-remove-" and "mouse" for example. The
    // temporary string lives until the end of the full expression, so its c_str() stays valid
    // throughout the lookup.
    QTest::mouseClick(shown<ui::Button>((std::string("shortcut-remove-") + kind).c_str()),
                      Qt::LeftButton);
  }
  // The placeholder appears once the last trigger is gone; at the start of the test, with Alt+C
  // set, it was absent.
  EXPECT_NE(shown("shortcut-not-set"), nullptr);
  EXPECT_FALSE(view_->settings().shortcuts.win_v);
  EXPECT_EQ(view_->settings().shortcuts.double_tap.key, core::settings::DoubleTapKey::Disabled);
}

TEST_F(DetailPageTest, AShortcutWithTheCombinationAloneAddsItByRecording) {
  open(kOpenPreferenceKey);
  EXPECT_EQ(trigger_kinds_for_key(kOpenPreferenceKey),
            std::vector<TriggerKind>{TriggerKind::Combo});
  // The sentence about triggers belongs to shortcuts that offer several kinds; this one offers the
  // combination alone.
  EXPECT_FALSE(
      shown<QLabel>("shortcut-detail-description")->text().contains(QStringLiteral("triggers")));
  // The single kind is already in use, so the control stays away until the combination is removed
  // below.
  EXPECT_EQ(shown("shortcut-add-trigger"), nullptr);
  QTest::mouseClick(shown<ui::Button>("shortcut-remove-combo"), Qt::LeftButton);
  EXPECT_NE(shown("shortcut-not-set"), nullptr);
  ASSERT_NE(shown("shortcut-add-trigger"), nullptr);

  // A plain button: recording starts at once, and the blank key's card
  // stays while it is recorded.
  QTest::mouseClick(shown<ui::Button>("shortcut-add-trigger-button"), Qt::LeftButton);
  EXPECT_EQ(view_->shortcut_state().recording_key(), std::string(kOpenPreferenceKey));
  // Recording has to suspend the global hotkeys: a combination that stayed registered would be
  // taken by the system before the window saw the key press.
  EXPECT_TRUE(hotkeys_.suspended());
  EXPECT_NE(shown("shortcut-card-combo"), nullptr);
  EXPECT_EQ(shown("shortcut-not-set"), nullptr);
  EXPECT_EQ(shown<ui::ShortcutChip>("shortcut-recording-chip")->text(),
            QStringLiteral("Press the new shortcut\u2026"));
  EXPECT_EQ(shown<ui::ShortcutChip>("shortcut-recording-chip")->state(),
            ui::ShortcutChipState::Recording);
  EXPECT_NE(shown("shortcut-record-cancel"), nullptr);
  EXPECT_NE(shown("shortcut-recording-help"), nullptr);
  EXPECT_EQ(shown("shortcut-combo-chip"), nullptr);
  EXPECT_EQ(shown("shortcut-record-again"), nullptr);

  // A conflict shows inside the combination's card, which stays while the
  // conflict does although the key is still blank.
  press(*view_, Qt::Key_C, Qt::AltModifier);
  // Alt+C is still the combination of Open Clipboard, so the press is held as a pending conflict
  // and not written at once. The assertion stops the test here, since the steps below need the
  // dialog.
  ASSERT_TRUE(view_->shortcut_state().pending_conflict());
  auto* dialog = shown<ShortcutConflictDialog>("shortcut-conflict");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(shown("shortcut-card-combo")->isAncestorOf(dialog));
  // Use it here moves Alt+C over.
  QTest::mouseClick(element<ui::Button>(*dialog, QStringLiteral("shortcut-conflict-take-over")),
                    Qt::LeftButton);
  // A takeover changes both sides: the recorded key gets Alt+C and the former holder becomes
  // blank, so no two shortcuts share it.
  EXPECT_EQ(view_->settings().shortcuts.open_preference, "Alt+C");
  EXPECT_EQ(view_->settings().shortcuts.open_clipboard, "");
  EXPECT_EQ(shown("shortcut-conflict"), nullptr);
  EXPECT_EQ(shown<ui::ShortcutChip>("shortcut-combo-chip")->text(), QStringLiteral("Alt+C"));
}

TEST_F(DetailPageTest, AFailedRegistrationShowsTheChipInDangerWithItsStatus) {
  // Set before open(), so the page is already in the failed state when it is first looked at. The
  // panel's failure is the one that surfaces on the Open Clipboard chip.
  hotkeys_.report = os::HotkeyFailures{.panel_failed = true};
  open(kOpenClipboardKey);
  EXPECT_EQ(shown<ui::ShortcutChip>("shortcut-combo-chip")->state(), ui::ShortcutChipState::Danger);
  EXPECT_EQ(shown<QLabel>("shortcut-combo-status")->text(),
            QStringLiteral("In use by another app"));
  // While it is recorded again there is no status.
  QTest::mouseClick(shown<ui::Button>("shortcut-record-again"), Qt::LeftButton);
  EXPECT_EQ(shown("shortcut-combo-status"), nullptr);
}

TEST_F(DetailPageTest, QuickPasteShowsItsModifiersAndTenSlotsOnlyWhileOn) {
  open(kQuickPasteKey);
  auto* enabled = shown<ui::Switch>("shortcut-quick-paste-enabled");
  ASSERT_NE(enabled, nullptr);
  EXPECT_FALSE(enabled->isChecked());
  // While the switch is off these parts are absent from view, not just disabled.
  EXPECT_EQ(shown("quick-paste-modifiers"), nullptr);
  EXPECT_EQ(shown("quick-paste-hold"), nullptr);
  EXPECT_EQ(shown("quick-paste-slot-1"), nullptr);

  QTest::mouseClick(enabled, Qt::LeftButton);
  EXPECT_TRUE(view_->settings().shortcuts.quick_paste.enabled);
  EXPECT_EQ(shown<QLabel>("quick-paste-hold")->text(),
            QStringLiteral("Hold Ctrl+Shift and press:"));
  // Keyboard order, with 0 last: at i = 9 the key is "0", the id is "quick-paste-slot-0" and the
  // caption is "Item 10".
  const QString keys = QStringLiteral("1234567890");
  for (int i = 0; i < keys.size(); ++i) {
    QWidget* slot = shown((QStringLiteral("quick-paste-slot-") + keys[i]).toLatin1().constData());
    ASSERT_NE(slot, nullptr) << i;
    EXPECT_EQ(slot->findChild<ui::ShortcutChip*>()->text(), QString(keys[i]));
    EXPECT_EQ(slot->findChild<QLabel*>()->text(), QStringLiteral("Item %1").arg(i + 1));
  }
  // The status line stays hidden as long as no slot collides with another shortcut, as with the
  // default Ctrl+Shift.
  EXPECT_EQ(shown("shortcut-status-shortcuts.quickPasteModifiers"), nullptr);

  // One chip per option, the current one selected; a click writes its name.
  struct Chip {
    const char* id;
    const char* label;
  };
  const Chip chips[] = {{"quick-paste-mod-control-shift", "Ctrl+Shift"},
                        {"quick-paste-mod-control-alt", "Ctrl+Alt"},
                        {"quick-paste-mod-alt-shift", "Alt+Shift"},
                        {"quick-paste-mod-alt", "Alt"},
                        {"quick-paste-mod-control", "Ctrl"}};
  for (const Chip& chip : chips) {
    auto* card = shown<ChoiceCard>(chip.id);
    ASSERT_NE(card, nullptr) << chip.id;
    EXPECT_EQ(card->text(), QString::fromLatin1(chip.label));
    // Comparing with a string_view compares the characters; two plain char pointers would compare
    // addresses.
    EXPECT_EQ(card->selected(), chip.id == std::string_view("quick-paste-mod-control-shift"));
  }
  QTest::mouseClick(shown<ChoiceCard>("quick-paste-mod-alt-shift"), Qt::LeftButton);
  EXPECT_EQ(view_->settings().shortcuts.quick_paste.modifiers,
            core::settings::QuickPasteModifiers::AltShift);
  EXPECT_TRUE(shown<ChoiceCard>("quick-paste-mod-alt-shift")->selected());
  EXPECT_FALSE(shown<ChoiceCard>("quick-paste-mod-control-shift")->selected());

  // Slots that another shortcut holds show under the modifiers.
  QTest::mouseClick(shown<ChoiceCard>("quick-paste-mod-alt"), Qt::LeftButton);
  // With Alt as the modifier the fourth slot is Alt+4, so giving that combination to another
  // shortcut creates the collision. Under the earlier Alt+Shift it would not clash.
  preferences_set_value(*view_, kOpenPreferenceKey, Document("Alt+4"));
  ASSERT_NE(shown("shortcut-status-shortcuts.quickPasteModifiers"), nullptr);
  EXPECT_TRUE(shown<QLabel>("shortcut-status-shortcuts.quickPasteModifiers")
                  ->text()
                  .startsWith(QStringLiteral("Alt+4 \u2014 Conflicts with")));
}

TEST_F(DetailPageTest, ADropdownWhoseValueMatchesNoOptionHasAnEmptyFace) {
  // Builds the dropdown on its own, without a detail page, so it uses opened_.view: open() isn't
  // called here and view_ is null.
  ui::Select* select = setting_dropdown(
      *opened_.view, QStringLiteral("test-dropdown"), "shortcuts.mouseTrigger", "bogus",
      {{"middle", QStringLiteral("Middle")}, {"back", QStringLiteral("Back")}},
      opened_.window.get());
  EXPECT_FALSE(select->selected_value().has_value());
  EXPECT_EQ(select->currentText(), QString());
  // The unknown value isn't added as an extra option; the two given ones remain.
  EXPECT_EQ(select->options().size(), 2U);
  // Index 1 is "back", which is written to the setting path given above. An unmatched starting
  // value therefore doesn't stop a later choice from working.
  Q_EMIT select->activated(1);
  EXPECT_EQ(opened_.view->settings().shortcuts.mouse_trigger, core::settings::MouseTrigger::Back);
}

TEST_F(DetailPageTest, EveryControlOfTheDetailPagesHasAnAccessibleName) {
  // Turns on the optional triggers and quick paste first, so that their controls are visible when
  // the pages are checked. It runs before open(), hence opened_.view.
  preferences_apply_patch(
      *opened_.view,
      core::json::parse_document(R"({"shortcuts": {"doubleTap": {"key": "alt"}, "winV": true,
                                                   "mouseTrigger": "forward",
                                                   "quickPaste": {"enabled": true}}})")
          .value());
  // Returns void because ASSERT_NE needs that; a failed assertion leaves this lambda, not the
  // whole test. `what` names the state in the failure message.
  const auto check = [&](const char* what) {
    QApplication::processEvents();
    for (QWidget* widget : opened_.window->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                           qobject_cast<QComboBox*>(widget) != nullptr;
      // Hidden widgets are skipped, so a control is covered only in a state that shows it. That is
      // why the check is repeated for several pages and again during recording and a conflict.
      if (!control || !widget->isVisibleTo(opened_.window.get())) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      ASSERT_NE(accessible, nullptr);
      // Trimming makes a name of blanks count as missing.
      EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
          << what << ": " << widget->objectName().toStdString();
    }
  };
  for (const std::string_view key : {kOpenClipboardKey, kPastePlainKey, kQuickPasteKey}) {
    open(key);
    check(key.data());
    preferences_close_shortcut_detail(*view_);
  }
  open(kOpenClipboardKey);
  preferences_start_recording(*view_, kOpenClipboardKey);
  check("recording");
  // Pressed while the recording from above is still running, so the next check sees the dialog's
  // buttons as well.
  press(*view_, Qt::Key_X, Qt::AltModifier);
  check("a conflict");
}

TEST_F(DetailPageTest, Snapshots) {
  // The callback runs once per look on the same window and settings. What one pass changes must be
  // undone before it ends, or the next pass would start from a different state.
  test_support::in_every_look([&](const std::string& tag) {
    open("shortcuts.openClipboard");
    preferences_set_value(*view_, "shortcuts.doubleTap.key", Document("control"));
    preferences_set_value(*view_, "shortcuts.mouseTrigger", Document("back"));
    // Checks only that an image was produced; the pixels aren't compared with anything.
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-detail-" + tag).isNull());
    QTest::mouseClick(shown<ui::Button>("shortcut-record-again"), Qt::LeftButton);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-recording-" + tag).isNull());
    press(*view_, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-conflict-" + tag).isNull());
    // Dismisses the conflict, then the two triggers go back to disabled, so the later pictures and
    // the next pass don't carry them.
    shortcut_conflict_cancel(*view_);
    preferences_set_value(*view_, "shortcuts.doubleTap.key", Document("disabled"));
    preferences_set_value(*view_, "shortcuts.mouseTrigger", Document("disabled"));
    preferences_close_shortcut_detail(*view_);
    open("shortcuts.quickPaste");
    preferences_set_value(*view_, "shortcuts.quickPaste.enabled", Document(true));
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcut-quick-paste-" + tag).isNull());
    preferences_set_value(*view_, "shortcuts.quickPaste.enabled", Document(false));
    preferences_close_shortcut_detail(*view_);
    view_->preferences_select_page(PreferenceTab::Shortcuts);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcuts-page-" + tag).isNull());
    // A large offset moves the page far down, so this picture shows a lower part than the one
    // before.
    view_->body()->scroll()->set_offset(10000);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "shortcuts-page-keys-" + tag).isNull());
  });
}

}  // namespace
}  // namespace sv::app::preferences::view::shortcuts
