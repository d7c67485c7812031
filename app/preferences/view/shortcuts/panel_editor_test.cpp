// The key editor of the clipboard window: the chip of every action with its
// state, recording a key from a chip, the reset buttons and "Reset all",
// the paste-one-of-ten select with its conflict, and the link to the card
// click settings. With SV_UI_SNAPSHOT_DIR set the editor is written there.

#include "app/preferences/view/shortcuts/panel_editor.h"

#include <QLabel>
#include <QTest>

#include "app/preferences/view/body.h"
#include "app/preferences/view/shortcuts/shortcuts_test_support.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "ui/button.h"
#include "ui/chip_button.h"
#include "ui/scroll_area.h"
#include "ui/select.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using A = PanelShortcutAction;
using S = ui::ShortcutChipState;
using test_support::element;
using test_support::FakeHotkeys;
using test_support::open_view;
using test_support::press;

// Opens a view on the shortcuts page for each test. The helpers look widgets up by object name on
// every call, so an assertion sees the state after the latest refresh.
class PanelEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { view().preferences_select_page(PreferenceTab::Shortcuts); }
  Preferences& view() { return *opened_.view; }
  // Null means either missing or hidden, which lets the tests check for a hidden reset button with
  // a plain nullptr comparison. Visibility is taken relative to the window, so the window itself
  // need not be on screen.
  template <class T = QWidget>
  T* shown(const QString& id) {
    auto* found = element<T>(*opened_.window, id);
    return found != nullptr && found->isVisibleTo(opened_.window.get()) ? found : nullptr;
  }
  ui::ShortcutChip* chip(A action) {
    return shown<ui::ShortcutChip>(QStringLiteral("panel-key-") +
                                   qs(core::settings::panel_shortcut_action_key(action)));
  }
  ui::Button* reset(A action) {
    return shown<ui::Button>(QStringLiteral("panel-key-reset-") +
                             qs(core::settings::panel_shortcut_action_key(action)));
  }
  const std::map<std::string, std::string>& panel() { return view().settings().shortcuts.panel; }

  // Members are constructed in this order and destroyed in reverse: the English texts and the fake
  // hotkeys exist before open_view() runs and outlast the view.
  test_support::EnglishTexts english_;
  FakeHotkeys hotkeys_;
  test_support::OpenView opened_ = open_view();
};

// With an empty map, each chip is either Fixed or Default, and no reset button is visible.
TEST_F(PanelEditorTest, WithoutChangesEveryKeyShowsItsDefault) {
  for (const auto& group : panel_key_groups()) {
    for (const A action : group.actions) {
      // This action has a select in place of a chip, so chip() would find nothing; it is checked
      // separately below.
      if (action == A::PasteNth) continue;
      ASSERT_NE(chip(action), nullptr);
      const bool fixed = core::settings::panel_action_is_fixed(action);
      EXPECT_EQ(chip(action)->state(), fixed ? S::Fixed : S::Default);
      EXPECT_EQ(chip(action)->clickable(), !fixed);
      EXPECT_EQ(reset(action), nullptr);
    }
  }
  // A fixed action lists all its strokes joined by a slash, unlike the changeable ones, which show
  // just the first.
  EXPECT_EQ(chip(A::Navigate)->text(), QStringLiteral("\u2191 / \u2193"));
  EXPECT_EQ(chip(A::Navigate)->toolTip(), QStringLiteral("Fixed key, can't be changed"));
  EXPECT_EQ(chip(A::SwitchCustomGroup)->text(), QStringLiteral("Tab / Shift+Tab"));
  // Delete also works with Ctrl+Backspace and Ctrl+Delete; the first key
  // stands for them.
  EXPECT_EQ(chip(A::DeleteSelected)->text(), QStringLiteral("Del"));
  EXPECT_EQ(chip(A::CopySelected)->text(), QStringLiteral("Ctrl+C"));
  EXPECT_EQ(chip(A::CopySelected)->toolTip(), QStringLiteral("Record shortcut"));
  auto* prefix = shown<ui::Select>(QStringLiteral("panel-key-pasteNth"));
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(prefix->selected_value(), QStringLiteral("secondary"));
  ASSERT_EQ(prefix->options().size(), 2U);
  EXPECT_EQ(prefix->options()[0].label, QStringLiteral("Ctrl+1\u20260"));
  EXPECT_EQ(prefix->options()[1].label, QStringLiteral("Ctrl+Shift+1\u20260"));
  // The button for resetting everything stays hidden as long as the map has no entry.
  EXPECT_EQ(shown(QStringLiteral("panel-keys-reset-all")), nullptr);
  EXPECT_EQ(shown(QStringLiteral("panel-keys-conflict")), nullptr);
}

// Walks one chip through default, recording and changed, then checks that a single reset leaves
// other entries alone.
TEST_F(PanelEditorTest, AChipRecordsItsKeyAndAChangedKeyCanBeReset) {
  chip(A::CopySelected)->click();
  EXPECT_EQ(view().shortcut_state().recording_action(), A::CopySelected);
  // Hotkeys are suspended while a key is being recorded, and the check after the key press shows
  // that finishing the recording resumes them.
  EXPECT_TRUE(hotkeys_.suspended());
  EXPECT_EQ(chip(A::CopySelected)->text(), QStringLiteral("Press the new key\u2026"));
  EXPECT_EQ(chip(A::CopySelected)->state(), S::Recording);
  // Its own default: no entry, the default state.
  press(view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(panel().empty());
  EXPECT_EQ(chip(A::CopySelected)->state(), S::Default);
  EXPECT_FALSE(hotkeys_.suspended());

  chip(A::CopySelected)->click();
  press(view(), Qt::Key_J, Qt::ControlModifier);
  // The map stores the platform-neutral form "secondary-j", while the chip shows Ctrl+J.
  EXPECT_EQ(panel(), (std::map<std::string, std::string>{{"copySelected", "secondary-j"}}));
  EXPECT_EQ(chip(A::CopySelected)->text(), QStringLiteral("Ctrl+J"));
  EXPECT_EQ(chip(A::CopySelected)->state(), S::Changed);
  ASSERT_NE(reset(A::CopySelected), nullptr);
  EXPECT_EQ(reset(A::CopySelected)->accessibleName(), QStringLiteral("Reset to default"));
  EXPECT_NE(shown(QStringLiteral("panel-keys-reset-all")), nullptr);

  // An action without keys (one taken over) is "Not set" and can be reset.
  preferences_apply_patch(view(), panel_binding_patch(A::SelectAll, std::string()));
  EXPECT_EQ(chip(A::SelectAll)->text(), QStringLiteral("Not set"));
  EXPECT_EQ(chip(A::SelectAll)->state(), S::Unset);
  ASSERT_NE(reset(A::SelectAll), nullptr);

  // Resetting one action keeps the other's change (without a core too).
  reset(A::SelectAll)->click();
  // Only selectAll was reset: its empty entry is gone and its default Ctrl+A is back, while
  // copySelected keeps the recorded key.
  EXPECT_EQ(panel(), (std::map<std::string, std::string>{{"copySelected", "secondary-j"}}));
  EXPECT_EQ(chip(A::SelectAll)->text(), QStringLiteral("Ctrl+A"));
  EXPECT_EQ(reset(A::SelectAll), nullptr);
}

// Quick paste with controlShift already holds the keys of the second prefix, so choosing that
// prefix has to end in a conflict and not in a stored value.
TEST_F(PanelEditorTest, APrefixWhoseKeysQuickPasteHoldsOnlyOffersCancel) {
  preferences_apply_patch(
      view(),
      core::json::parse_document(
          R"({"shortcuts": {"quickPaste": {"enabled": true, "modifiers": "controlShift"}}})")
          .value());
  auto* prefix = shown<ui::Select>(QStringLiteral("panel-key-pasteNth"));
  // Index 1 is "secondary-shift", following the order of the prefix list. The select is driven
  // through its signal, as a user's choice would do.
  Q_EMIT prefix->activated(1);
  EXPECT_TRUE(panel().empty());
  // The refused choice does not stick: the refresh sets the select from the map, which still has
  // no entry.
  EXPECT_EQ(prefix->selected_value(), QStringLiteral("secondary"));
  auto* dialog = shown<ShortcutConflictDialog>(QStringLiteral("panel-keys-conflict"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->message()->text(),
            QStringLiteral("Ctrl+Shift+1\u20260 is already used by \u201CQuick Paste\u201D."));
  // The button exists but is hidden. Measuring against the dialog checks the button's own state,
  // apart from whether the dialog is shown.
  EXPECT_FALSE(element<ui::Button>(*dialog, QStringLiteral("shortcut-conflict-take-over"))
                   ->isVisibleTo(dialog));

  // Quick paste off: the prefix is stored; the default prefix is no entry.
  shortcut_conflict_cancel(view());
  // With quick paste off the same prefix no longer has an owner, so the next activation writes it.
  preferences_set_value(view(), "shortcuts.quickPaste.enabled", Document(false));
  Q_EMIT prefix->activated(1);
  EXPECT_EQ(panel(), (std::map<std::string, std::string>{{"pasteNth", "secondary-shift"}}));
  EXPECT_NE(reset(A::PasteNth), nullptr);
  // Index 0 is the default prefix, so the entry is removed instead of being stored as "secondary".
  Q_EMIT prefix->activated(0);
  EXPECT_TRUE(panel().empty());
}

TEST_F(PanelEditorTest, TheCardClickLinkOpensThePastePageAtTheAutoPasteRow) {
  auto* link = shown<ui::Button>(QStringLiteral("shortcut-card-click-link"));
  ASSERT_NE(link, nullptr);
  // The page name within the text is the translated title of the paste tab, filled in as an
  // argument.
  EXPECT_EQ(link->label(),
            QStringLiteral("Mouse clicks on cards are set in \u201CPaste & Copy\u201D"));
  link->click();
  EXPECT_EQ(view().page(), PreferenceTab::Paste);
}

// Runs the view against a core, so a test can inspect the settings that are written and the events
// they cause.
class PanelEditorOnCore : public test_support::PreferencesOnCore {
 protected:
  test_support::EnglishTexts english_;
  FakeHotkeys hotkeys_;
};

// Checks that a full reset sends one patch covering just the stored entries, and that the conflict
// is dropped along with them.
TEST_F(PanelEditorOnCore, ResetAllNullsExactlyTheEntriesInOneChangeAndDropsTheConflict) {
  // Three kinds of entry: a changed key, an action left without a key, and a name that belongs to
  // no action. All three must go.
  patch_settings(R"({"shortcuts": {"panel": {"copySelected": "secondary-j",
                                             "pinSelected": "", "noSuchAction": "f9"}}})");
  // The view is opened again so that it starts out with the patched entries.
  reopen();
  view_->preferences_select_page(PreferenceTab::Shortcuts);
  // Recording Ctrl+D for noteSelected collides with another shortcut, which leaves the conflict
  // pending that the reset has to drop.
  panel_recording_start(*view_, A::NoteSelected);
  press(*view_, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(view_->shortcut_state().pending_conflict());
  // The patch names the entries, in map order, and nothing else.
  std::optional<std::string> sent;
  // Cleared just before the click, so the count below covers the reset and not the setup patch.
  events_->clear();
  auto* reset_all = view_->findChild<ui::Button*>(QStringLiteral("panel-keys-reset-all"));
  ASSERT_NE(reset_all, nullptr);
  ASSERT_TRUE(reset_all->isVisibleTo(window_.get()));
  reset_all->click();
  EXPECT_FALSE(view_->shortcut_state().pending_conflict());
  ASSERT_TRUE(written([](const core::settings::Settings& s) { return s.shortcuts.panel.empty(); }));
  std::size_t changes = 0;
  for (const auto& event : events_->events()) {
    if (const auto* updated = std::get_if<core::root::core_event::SettingsUpdated>(&event)) {
      ++changes;
      // An update without a delta leaves sent empty, and the comparison below then fails.
      if (updated->delta) sent = updated->delta->dump();
    }
  }
  EXPECT_EQ(changes, 1U);
  // The names come out in the map's sorted order, so the exact text can be compared. The recorded
  // but conflicting noteSelected is absent because it was never stored.
  EXPECT_EQ(
      sent,
      R"({"shortcuts":{"panel":{"copySelected":null,"noSuchAction":null,"pinSelected":null}}})");
  // The view learns of the emptied map through the forwarded events; after that the button hides.
  forward_events();
  EXPECT_FALSE(reset_all->isVisibleTo(window_.get()));
}

// The two patches put a changed chip, an unset chip and their reset buttons into the pictures.
// Each look then gets three: recording, conflict and the editor alone.
TEST_F(PanelEditorTest, Snapshots) {
  preferences_apply_patch(view(), panel_binding_patch(A::CopySelected, "secondary-j"));
  preferences_apply_patch(view(), panel_binding_patch(A::SelectAll, std::string()));
  test_support::in_every_look([&](const std::string& tag) {
    view().preferences_select_page(PreferenceTab::Shortcuts);
    QApplication::processEvents();
    QWidget* editor = shown(QStringLiteral("panel-keys"));
    // A failed assertion leaves this lambda only, not the whole test body.
    ASSERT_NE(editor, nullptr);
    view().body()->scroll()->ensureWidgetVisible(editor, 0, 0);
    panel_recording_start(view(), A::FavoriteSelected);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "panel-keys-recording-" + tag).isNull());
    press(view(), Qt::Key_T, Qt::ControlModifier);
    // The conflict dialog sits below both columns, so the page is scrolled far down before the
    // picture is taken.
    view().body()->scroll()->set_offset(100000);
    EXPECT_FALSE(test_support::snapshot(*opened_.window, "panel-keys-conflict-" + tag).isNull());
    // Cancelling first keeps the dialog out of the last picture and lets the next look start
    // without a pending conflict.
    shortcut_conflict_cancel(view());
    EXPECT_FALSE(test_support::snapshot(*editor, "panel-keys-" + tag).isNull());
  });
}

}  // namespace
}  // namespace sv::app::preferences::view::shortcuts
