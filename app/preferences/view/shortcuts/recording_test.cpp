// Recording shortcuts: what the recorder makes of each key press for a
// panel action and for a global shortcut, the conflicts with their dialog
// and take-over, Escape at every level, the hotkeys taken away and given
// back on every way out (a window that loses the activation included), and
// the write of a recorded global shortcut through the core.

#include "app/preferences/view/shortcuts/recording.h"

#include <QLabel>
#include <QTest>

#include "app/preferences/view/shortcuts/shortcuts_test_support.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "core/root/core_root.h"
#include "testing/captured_log.h"
#include "ui/button.h"
#include "ui/overlay.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using A = PanelShortcutAction;
using test_support::FakeHotkeys;
using test_support::open_view;
using test_support::press;

// Opens a fresh preferences window for each test, with English texts so that messages can be
// compared word for word, and a fake in place of the hotkey service that tells whether the hotkeys
// are suspended.
class RecordingTest : public ::testing::Test {
 protected:
  test_support::EnglishTexts english_;
  Preferences& view() { return *opened_.view; }
  const ShortcutState& state() { return view().shortcut_state(); }
  // Counts the toasts of the window. A window without overlays yet counts as zero, so the helper
  // can be called before the first hint.
  std::size_t toasts() {
    const ui::Overlays* overlays = ui::window_overlays(opened_.window.get());
    return overlays == nullptr ? 0 : overlays->toast_views().size();
  }
  // The stored entry of an action, or nothing when the map has none and the defaults apply. An
  // action left without keys is different: it has an entry with the empty text.
  std::optional<std::string> entry(A action) {
    const auto& panel = view().settings().shortcuts.panel;
    const auto found = panel.find(std::string(core::settings::panel_shortcut_action_key(action)));
    return found == panel.end() ? std::nullopt : std::optional<std::string>(found->second);
  }

  // Declared before the opened view, so the fake exists when the view is built and is still there
  // when the view is destroyed.
  FakeHotkeys hotkeys_;
  test_support::OpenView opened_ = open_view();
};

// Runs one press per row against a known starting entry and checks four things: whether the
// recording goes on, whether the hotkeys stay away, whether a hint appeared and what is stored.
TEST_F(RecordingTest, APanelKeyIsCtrlOrAFunctionKeyWithOptionalShift) {
  struct Case {
    const char* what;
    A action;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool keeps_recording;
    bool hint;
    std::optional<std::string> entry;  // after the press
  };
  const auto ctrl = Qt::ControlModifier;
  const auto shift = Qt::ShiftModifier;
  // A row that keeps recording has either shown the hint or seen a lone modifier. Its last column
  // is not compared, as the loop expects the starting entry there, and the same holds for the
  // Escape row.
  const Case cases[] = {
      {"Ctrl+Shift+Enter", A::PasteSelected, Qt::Key_Return, ctrl | shift, false, false,
       "secondary-shift-enter"},
      {"a bare c", A::CopySelected, Qt::Key_C, {}, true, true, std::nullopt},
      {"a bare F5", A::CopySelected, Qt::Key_F5, {}, false, false, "f5"},
      {"Shift+Enter", A::CopySelected, Qt::Key_Return, shift, false, false, "shift-enter"},
      {"Alt+V", A::CopySelected, Qt::Key_V, Qt::AltModifier, true, true, std::nullopt},
      {"Ctrl+Alt+K", A::CopySelected, Qt::Key_K, ctrl | Qt::AltModifier, true, true, std::nullopt},
      {"Ctrl alone", A::CopySelected, Qt::Key_Control, ctrl, true, false, std::nullopt},
      {"Ctrl+Escape is a key, not a cancel", A::CopySelected, Qt::Key_Escape, ctrl, true, true,
       std::nullopt},
      {"Escape", A::CopySelected, Qt::Key_Escape, {}, false, false, std::nullopt},
      {"Ctrl+X", A::PasteSelected, Qt::Key_X, ctrl, false, false, "secondary-x"},
      // The action's only default: the entry goes, the default comes back.
      {"Enter for paste selected",
       A::PasteSelected,
       Qt::Key_Return,
       {},
       false,
       false,
       std::nullopt},
      {"Ctrl+C for copy selected", A::CopySelected, Qt::Key_C, ctrl, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each row from a stored "secondary-j", a key that no row presses. An untouched entry
    // can then be told from one that was removed: Enter for pasteSelected must leave no entry, a
    // refused key must leave this one.
    preferences_apply_patch(view(), panel_binding_patch(c.action, "secondary-j"));
    // Toasts of earlier rows may still be up, so the hint is recognised by a growing count and not
    // by the count itself.
    const std::size_t before = toasts();
    panel_recording_start(view(), c.action);
    ASSERT_TRUE(hotkeys_.suspended());
    press(view(), c.key, c.modifiers);
    EXPECT_EQ(state().recording_action().has_value(), c.keeps_recording);
    EXPECT_EQ(hotkeys_.suspended(), c.keeps_recording);
    EXPECT_EQ(toasts() > before, c.hint);
    // Expects the starting entry where nothing may be written, which is while the recording goes
    // on and after a bare Escape; otherwise the row's own value.
    EXPECT_EQ(entry(c.action), c.keeps_recording || c.what == std::string_view("Escape")
                                   ? std::optional<std::string>("secondary-j")
                                   : c.entry);
    // Ends a recording that the row left running, so the next row starts with the hotkeys given
    // back.
    if (state().recording_action()) press(view(), Qt::Key_Escape);
    EXPECT_FALSE(hotkeys_.suspended());
  }
  // The hint names the main modifier.
  const ui::Overlays* overlays = ui::window_overlays(opened_.window.get());
  ASSERT_FALSE(overlays->toast_views().empty());
}

// One press per row again, this time for the open-clipboard shortcut. The stored text is read
// directly after the press, which relies on a view without a core writing at once.
TEST_F(RecordingTest, AGlobalShortcutIsAnAcceleratorAndBackspaceAloneClearsIt) {
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool keeps_recording;
    std::string stored;  // open clipboard's accelerator after the press
    std::optional<std::string> conflict = std::nullopt;  // the recorded text
  };
  // Backspace and Delete clear the shortcut when pressed alone, while Shift+Backspace is stored as
  // an accelerator. Escape cancels even with Shift. F7 is enough by itself, but a bare V leaves
  // the recorder waiting.
  const Case cases[] = {
      {"Escape", Qt::Key_Escape, {}, false, "Alt+C"},
      {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, false, "Alt+C"},
      {"Backspace", Qt::Key_Backspace, {}, false, ""},
      {"Delete", Qt::Key_Delete, {}, false, ""},
      {"Shift+Backspace", Qt::Key_Backspace, Qt::ShiftModifier, false, "Shift+Backspace"},
      // A combination, which the clipboard window deletes with.
      {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, false, "Alt+C",
       "Control+Backspace"},
      {"Alt+V", Qt::Key_V, Qt::AltModifier, false, "Alt+V"},
      {"a bare V", Qt::Key_V, {}, true, "Alt+C"},
      {"Alt alone", Qt::Key_Alt, Qt::AltModifier, true, "Alt+C"},
      {"F7 alone", Qt::Key_F7, {}, false, "F7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier rows store other texts, so the shortcut is put back to Alt+C; an unchanged "Alt+C"
    // afterwards then proves that nothing was written.
    preferences_set_value(view(), kOpenClipboardKey, Document("Alt+C"));
    preferences_start_recording(view(), kOpenClipboardKey);
    ASSERT_TRUE(hotkeys_.suspended());
    press(view(), c.key, c.modifiers);
    EXPECT_EQ(state().recording_key().has_value(), c.keeps_recording);
    EXPECT_EQ(hotkeys_.suspended(), c.keeps_recording);
    EXPECT_EQ(view().settings().shortcuts.open_clipboard, c.stored);
    const auto& conflict = state().pending_conflict();
    EXPECT_EQ(conflict ? std::optional<std::string>(conflict->text) : std::nullopt, c.conflict);
    if (state().recording_key()) press(view(), Qt::Key_Escape);
    // Ctrl+Backspace leaves a conflict behind, which is dropped here; for the other rows the call
    // finds none and changes nothing.
    shortcut_conflict_cancel(view());
  }
}

// Covers one owner of each kind. A conflict has to name the right owner and target, give the right
// sentence, end the recording and leave the settings as they were.
TEST_F(RecordingTest, ARecordedKeyThatAnotherShortcutUsesBecomesAConflict) {
  struct Case {
    const char* what;
    std::string patch;
    std::string_view key;
    Qt::Key pressed;
    Qt::KeyboardModifiers modifiers;
    ConflictOwner owner;
    std::string message;
    bool take_over;
  };
  const auto ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;
  // The empty patch of the first row keeps the defaults, where Alt+X belongs to open preferences.
  // The other two rows first set up the owner they need. Only quick paste cannot give its key up,
  // so its row expects no take-over.
  const Case cases[] = {
      {"open preferences' key",
       "{}",
       kOpenClipboardKey,
       Qt::Key_X,
       Qt::AltModifier,
       {.kind = ConflictOwnerKind::Global, .key = "shortcuts.openPreference"},
       "Alt+X is already used by \u201COpen Preferences Window\u201D.",
       true},
      {"a quick-paste slot",
       R"({"shortcuts": {"quickPaste": {"enabled": true, "modifiers": "controlShift"}}})",
       kPastePlainKey,
       Qt::Key_1,
       ctrl_shift,
       {.kind = ConflictOwnerKind::QuickPaste},
       "Ctrl+Shift+1 is already used by \u201CQuick Paste\u201D.",
       false},
      {"a key of the clipboard window",
       R"({"shortcuts": {"panel": {"copySelected": "secondary-shift-v"}}})",
       kPastePlainKey,
       Qt::Key_V,
       ctrl_shift,
       {.kind = ConflictOwnerKind::Panel, .action = A::CopySelected},
       "Ctrl+Shift+V is already used by \u201CCopy selected item\u201D in the clipboard window.",
       true},
  };
  // Each row gets a window of its own, so the settings patched in for one owner do not reach the
  // next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto open = open_view();
    Preferences& view = *open.view;
    preferences_apply_patch(view, core::json::parse_document(c.patch).value());
    // A copy and not a reference, so that the comparison below would notice a write.
    const core::settings::Shortcuts before = view.settings().shortcuts;
    preferences_start_recording(view, c.key);
    press(view, c.pressed, c.modifiers);
    const auto& conflict = view.shortcut_state().pending_conflict();
    ASSERT_TRUE(conflict.has_value());
    EXPECT_EQ(conflict->owner, c.owner);
    EXPECT_EQ(conflict->target, ConflictTarget(std::string(c.key)));
    EXPECT_EQ(shortcut_conflict_text(*conflict), c.message);
    // The conflict ended the recording and wrote nothing.
    EXPECT_FALSE(view.shortcut_state().recording_key());
    EXPECT_FALSE(hotkeys_.suspended());
    EXPECT_EQ(view.settings().shortcuts, before);
    EXPECT_EQ(conflict_owner_clear_patch(c.owner).has_value(), c.take_over);
  }
  // With quick paste off the slot's keys are free.
  auto open = open_view();
  // The chord that conflicted in the quick-paste row is recorded again in a view with default
  // settings, and this time it is stored.
  preferences_start_recording(*open.view, kPastePlainKey);
  press(*open.view, Qt::Key_1, ctrl_shift);
  EXPECT_FALSE(open.view->shortcut_state().pending_conflict());
  EXPECT_EQ(open.view->settings().shortcuts.paste_plain, "Control+Shift+1");
}

// Goes through the real widgets: the page's record button starts the recording, a conflict brings
// the dialog up, and its Cancel button hides it with both shortcuts unchanged.
TEST_F(RecordingTest, TheDialogShowsInItsCardAndCancelWritesNothing) {
  open_shortcut_detail(view(), kOpenClipboardKey);
  // Lets pending events run before the page's button is looked up and clicked.
  QApplication::processEvents();
  auto* again =
      test_support::element<ui::Button>(*opened_.window, QStringLiteral("shortcut-record-again"));
  ASSERT_NE(again, nullptr);
  QTest::mouseClick(again, Qt::LeftButton);
  press(view(), Qt::Key_X, Qt::AltModifier);
  auto* dialog = test_support::element<ShortcutConflictDialog>(*opened_.window,
                                                               QStringLiteral("shortcut-conflict"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisibleTo(opened_.window.get()));
  EXPECT_EQ(dialog->message()->text().toStdString(),
            "Alt+X is already used by \u201COpen Preferences Window\u201D.");
  auto* take_over =
      test_support::element<ui::Button>(*dialog, QStringLiteral("shortcut-conflict-take-over"));
  ASSERT_NE(take_over, nullptr);
  // The owner is a global shortcut, which can be cleared, so the take-over button has to be
  // offered.
  EXPECT_TRUE(take_over->isVisibleTo(dialog));
  QTest::mouseClick(
      test_support::element<ui::Button>(*dialog, QStringLiteral("shortcut-conflict-cancel")),
      Qt::LeftButton);
  EXPECT_FALSE(state().pending_conflict());
  // The dialog is read through the pointer found before the click, so this expects it to be hidden
  // and not destroyed by the cancel.
  EXPECT_FALSE(dialog->isVisibleTo(opened_.window.get()));
  EXPECT_EQ(view().settings().shortcuts.open_clipboard, "Alt+C");
  EXPECT_EQ(view().settings().shortcuts.open_preference, "Alt+X");
}

// The conflict itself ended the recording, so the first Escape meets the pending conflict. Each
// further press goes back one level, and the window has to stay open until the third.
TEST_F(RecordingTest, EscapeDropsAConflictThenLeavesTheDetailPageThenClosesTheWindow) {
  open_shortcut_detail(view(), kOpenClipboardKey);
  preferences_start_recording(view(), kOpenClipboardKey);
  press(view(), Qt::Key_X, Qt::AltModifier);
  ASSERT_TRUE(state().pending_conflict());
  press(view(), Qt::Key_Escape);
  EXPECT_FALSE(state().pending_conflict());
  EXPECT_TRUE(state().detail_key());
  press(view(), Qt::Key_Escape);
  EXPECT_FALSE(state().detail_key());
  EXPECT_TRUE(opened_.window->isVisible());
  press(view(), Qt::Key_Escape);
  EXPECT_FALSE(opened_.window->isVisible());
  // Other keys pass by when nothing is recorded.
  EXPECT_FALSE(preferences_record_key_press(view(), {.modifiers = 0, .key = "a"}));
}

// Starts a global recording for each way of leaving it and expects neither a recording nor
// suspended hotkeys afterwards.
TEST_F(RecordingTest, EveryWayOutOfARecordingGivesTheHotkeysBack) {
  struct Way {
    const char* what;
    std::function<void(Preferences&)> leave;
  };
  const Way ways[] = {
      {"the cancel", [](Preferences& v) { preferences_stop_recording(v); }},
      {"the back button", [](Preferences& v) { preferences_close_shortcut_detail(v); }},
      {"another page", [](Preferences& v) { v.preferences_select_page(PreferenceTab::General); }},
      {"a panel recording",
       [](Preferences& v) {
         // Starting the panel recording ends the global one but suspends the hotkeys for itself,
         // so it has to end as well before the loop checks that they are back.
         panel_recording_start(v, A::CopySelected);
         preferences_resume_hotkeys(v);
       }},
      {"a conflict", [](Preferences& v) { press(v, Qt::Key_X, Qt::AltModifier); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // Also brings the shortcuts page back, which the row that switches to another page has left.
    open_shortcut_detail(view(), kOpenClipboardKey);
    preferences_start_recording(view(), kOpenClipboardKey);
    EXPECT_TRUE(hotkeys_.suspended());
    way.leave(view());
    EXPECT_FALSE(state().recording_key());
    EXPECT_FALSE(state().recording_action());
    EXPECT_FALSE(hotkeys_.suspended());
    shortcut_conflict_cancel(view());
  }
  // A page switch also ends a panel recording and drops a conflict.
  panel_recording_start(view(), A::CopySelected);
  // The last row opened the shortcuts page, so selecting another one here is a real page change.
  view().preferences_select_page(PreferenceTab::Appearance);
  EXPECT_FALSE(state().recording_action());
  EXPECT_FALSE(hotkeys_.suspended());
}

// Each kind of recording in a window of its own: a window activated again
// after another one closed may still get a late deactivation from the
// window system, which would end the next recording before it is abandoned.
class AbandonedRecordingTest : public RecordingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AbandonedRecordingTest, EndsUnsavedAndGivesTheHotkeysBack) {
  const bool panel = GetParam();
  opened_.window->activateWindow();
  // Waits until the window is active; a window that was not active gets no deactivation, and the
  // recording would not end.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return view().isActiveWindow(); }));
  if (panel) {
    panel_recording_start(view(), A::CopySelected);
  } else {
    preferences_start_recording(view(), kOpenClipboardKey);
  }
  ASSERT_TRUE(hotkeys_.suspended());
  // A second top-level window takes the activation away. It lives on the stack and is gone when
  // the test returns.
  QWidget other;
  other.show();
  other.activateWindow();
  // The deactivation arrives through the event loop, so events are processed until the view has
  // lost the activation; the state is checked after that.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !view().isActiveWindow(); }));
  EXPECT_FALSE(state().recording_key());
  EXPECT_FALSE(state().recording_action());
  EXPECT_FALSE(hotkeys_.suspended());
  // Both settings are read in both runs: the default accelerator must still stand and no panel
  // entry may have appeared, whichever kind was recorded.
  EXPECT_EQ(view().settings().shortcuts.open_clipboard, "Alt+C");
  EXPECT_FALSE(entry(A::CopySelected));
}

// Runs the test once with false and once with true; the function turns the parameter into a
// readable suffix, with true standing for the panel key.
INSTANTIATE_TEST_SUITE_P(InAnotherWindow, AbandonedRecordingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "APanelKey" : "AGlobalShortcut";
                         });

// Quick paste has a settings key but is not written as an accelerator, so the call must end the
// recording, give the hotkeys back and leave the settings equal.
TEST_F(RecordingTest, OnlyTheThreeGlobalShortcutsAreWrittenAsHotkeys) {
  preferences_start_recording(view(), kQuickPasteKey);
  const core::settings::Shortcuts before = view().settings().shortcuts;
  preferences_set_hotkey(view(), kQuickPasteKey, "Alt+1");
  EXPECT_FALSE(state().recording_key());
  EXPECT_FALSE(hotkeys_.suspended());
  EXPECT_EQ(view().settings().shortcuts, before);
}

// Checks the rules that need no window: they map names, owners and texts to values and patches.
TEST(ShortcutRules, ModifierNamesOwnersAndPatches) {
  for (const std::string_view name : {"Shift", "control", "CTRL", "alt", "platform", "fn"}) {
    EXPECT_TRUE(is_modifier_key_name(name)) << name;
  }
  // "super" is no modifier name here, because the recorder calls that key "platform". The empty
  // name of an unknown key must not count either, or such a press would be ignored without a hint.
  for (const std::string_view name : {"", "a", "super", "escape"}) {
    EXPECT_FALSE(is_modifier_key_name(name)) << name;
  }

  EXPECT_EQ(conflict_owner_for_name(A::SelectAll),
            (ConflictOwner{.kind = ConflictOwnerKind::Panel, .action = A::SelectAll}));
  // The bare name gets its prefix back, "pastePlain" becoming "shortcuts.pastePlain". The next
  // check uses a name that is no global shortcut and so ends up as quick paste.
  EXPECT_EQ(conflict_owner_for_name(std::string_view("pastePlain")),
            (ConflictOwner{.kind = ConflictOwnerKind::Global, .key = "shortcuts.pastePlain"}));
  EXPECT_EQ(conflict_owner_for_name(std::string_view("quickPaste")),
            (ConflictOwner{.kind = ConflictOwnerKind::QuickPaste}));

  // Recording the only default gives the default back; several defaults
  // store what was recorded.
  EXPECT_EQ(panel_binding_value(A::PasteSelected, "enter"), std::nullopt);
  EXPECT_EQ(panel_binding_value(A::PasteSelected, "secondary-x"), "secondary-x");
  EXPECT_EQ(panel_binding_value(A::DeleteSelected, "delete"), "delete");
  // pasteNth stores a modifier prefix, so its default is "secondary" itself and not a full key
  // stroke.
  EXPECT_EQ(panel_binding_value(A::PasteNth, "secondary"), std::nullopt);
  EXPECT_EQ(panel_binding_value(A::PasteNth, "secondary-shift"), "secondary-shift");
  EXPECT_EQ(panel_binding_patch(A::CopySelected, std::nullopt).dump(),
            R"({"shortcuts":{"panel":{"copySelected":null}}})");

  // Only owners that can give their key up offer a patch; an action is
  // left without keys, not with its defaults.
  EXPECT_EQ(conflict_owner_clear_patch({.kind = ConflictOwnerKind::Panel, .action = A::SelectAll})
                ->dump(),
            R"({"shortcuts":{"panel":{"selectAll":""}}})");
  EXPECT_EQ(conflict_owner_clear_patch(
                {.kind = ConflictOwnerKind::Global, .key = "shortcuts.openPreference"})
                ->dump(),
            R"({"shortcuts":{"openPreference":""}})");
  // Four different reasons for having no patch: quick paste as a whole, the pasteNth prefix, an
  // action with fixed keys, and a settings key that is not one of the global shortcuts.
  for (const ConflictOwner& owner :
       {ConflictOwner{.kind = ConflictOwnerKind::QuickPaste},
        ConflictOwner{.kind = ConflictOwnerKind::Panel, .action = A::PasteNth},
        ConflictOwner{.kind = ConflictOwnerKind::Panel, .action = A::Navigate},
        ConflictOwner{.kind = ConflictOwnerKind::Global, .key = "shortcuts.winV"}}) {
    EXPECT_FALSE(conflict_owner_clear_patch(owner)) << owner.key;
  }
}

class RecordingOnCore : public test_support::PreferencesOnCore {
 protected:
  // Counts the settings updates among the recorded events. Clearing the events before a step makes
  // this the number of updates that step caused.
  std::size_t settings_changes() {
    std::size_t changes = 0;
    for (const auto& event : events_->events()) {
      changes += std::holds_alternative<core::root::core_event::SettingsUpdated>(event) ? 1 : 0;
    }
    return changes;
  }

  test_support::EnglishTexts english_;
  FakeHotkeys hotkeys_;
};

// Takes over a global shortcut and then a panel key. Both must arrive as a single settings update,
// which shows that clearing the old owner and setting the new one are not written apart.
TEST_F(RecordingOnCore, TakingAKeyOverMovesItInOneSettingsChange) {
  preferences_start_recording(*view_, kOpenClipboardKey);
  press(*view_, Qt::Key_X, Qt::AltModifier);
  ASSERT_TRUE(view_->shortcut_state().pending_conflict());
  events_->clear();
  shortcut_conflict_take_over(*view_);
  EXPECT_FALSE(view_->shortcut_state().pending_conflict());
  // Both halves of the move are in one condition: the recorded shortcut has the key and its former
  // owner is empty.
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.shortcuts.open_clipboard == "Alt+X" && s.shortcuts.open_preference.empty();
  }));
  EXPECT_EQ(settings_changes(), 1U);

  // A panel key taken from another action leaves that action without keys.
  panel_recording_start(*view_, A::PinSelected);
  press(*view_, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(view_->shortcut_state().pending_conflict());
  events_->clear();
  shortcut_conflict_take_over(*view_);
  // Compares the whole map, so the former owner must be present with the empty text. A missing
  // entry would mean that its default, Ctrl+D, applies again beside the new owner.
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.shortcuts.panel == std::map<std::string, std::string>{{"favoriteSelected", ""},
                                                                   {"pinSelected", "secondary-d"}};
  }));
  EXPECT_EQ(settings_changes(), 1U);
}

// With a core the write is answered later. The recording must last until that answer and end after
// it, for an accepted and for a refused write.
TEST_F(RecordingOnCore, ARecordedShortcutEndsItsRecordingOnceTheCoreAnswered) {
  preferences_start_recording(*view_, kPastePlainKey);
  press(*view_, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  // Until the answer the key stays recorded and the hotkeys away.
  EXPECT_TRUE(view_->shortcut_state().recording_key());
  EXPECT_TRUE(hotkeys_.suspended());
  ASSERT_TRUE(
      sv::testing::process_events_until([&] { return !view_->shortcut_state().recording_key(); }));
  EXPECT_FALSE(hotkeys_.suspended());
  // Checks the view's own copy and the core's settings separately, as the copy is replaced only
  // when the answer arrives.
  EXPECT_EQ(view_->settings().shortcuts.paste_plain, "Control+Shift+V");
  EXPECT_EQ(core::root::settings_snapshot(core()).shortcuts.paste_plain, "Control+Shift+V");

  // A refused write is logged and still ends the recording.
  sv::testing::CapturedLog log;
  preferences_start_recording(*view_, kPastePlainKey);
  // Calls the write directly, since a refusal is needed and the recorder would not produce "bogus"
  // from a key press.
  shortcut_patch_task(
      *view_,
      core::json::parse_document(R"({"shortcuts": {"panel": {"pasteNth": "bogus"}}})").value());
  ASSERT_TRUE(
      sv::testing::process_events_until([&] { return !view_->shortcut_state().recording_key(); }));
  EXPECT_FALSE(hotkeys_.suspended());
  const auto errors = log.messages(core::log::Level::Error);
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_TRUE(errors.front().starts_with("shortcut update failed: ")) << errors.front();
  // A failed write leaves the view's copy alone, so the refused entry must not show up in it.
  EXPECT_TRUE(view_->settings().shortcuts.panel.empty());
}

}  // namespace
}  // namespace sv::app::preferences::view::shortcuts
