// The texts of shortcuts: their key caps, when two accelerators are one
// shortcut, who already uses a text, and the status lines in both
// languages.

#include "app/preferences/view/shortcuts/texts.h"

#include <gtest/gtest.h>

#include "app/i18n/i18n.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using core::settings::QuickPasteModifiers;
using core::settings::Shortcuts;

// One row of a display table. The given text is also printed on a failure, since all rows of a
// table share one expectation.
struct TextCase {
  std::string_view given;
  std::string_view shown;
};

TEST(ShortcutTexts, KeyNamesShowAsKeyCaps) {
  // The rows reach each step of the lookup: table entries, the two prefixes, a single character,
  // and names left alone. "ctrl" and "f12" show that matching is exact in case and that longer
  // unknown names are not capitalised.
  const TextCase names[] = {
      {"Control", "Ctrl"}, {"CmdOrCtrl", "Ctrl"},   {"Super", "Win"},
      {"Option", "Alt"},   {"Delete", "Del"},       {"Escape", "Esc"},
      {"Return", "Enter"}, {"Backspace", "\u232B"}, {"ArrowUp", "\u2191"},
      {"Right", "\u2192"}, {"KeyQ", "Q"},           {"Digit7", "7"},
      {"k", "K"},          {"f12", "f12"},          {"ctrl", "ctrl"},
      {"KeyAB", "KeyAB"},
  };
  for (const TextCase& c : names) EXPECT_EQ(preference_key_display(c.given), c.shown) << c.given;

  // In "ctrl+shift+a" just the single letter changes, because the lower-case modifier names are
  // not in the table. The last two rows hold no names and give an empty label.
  const TextCase accelerators[] = {
      {"Control+Shift+KeyA", "Ctrl+Shift+A"},
      {"ctrl+shift+a", "ctrl+shift+A"},
      {" Alt + C", "Alt+C"},
      {"Alt++C", "Alt+C"},
      {"Super+V", "Win+V"},
      {"Control+Backspace", "Ctrl+\u232B"},
      {"", ""},
      {"+", ""},
  };
  for (const TextCase& c : accelerators) {
    EXPECT_EQ(shortcut_display_label(c.given), c.shown) << c.given;
  }

  // "f5" turns into "F5" here although "f12" stays as it is above: a stroke's key is upper-cased
  // before it reaches the display names. "shift-secondary-k" pins that modifiers keep their
  // written order.
  const TextCase strokes[] = {
      {"secondary-shift-c", "Ctrl+Shift+C"},
      {"secondary-backspace", "Ctrl+\u232B"},
      {"shift-secondary-k", "Shift+Ctrl+K"},
      {"up", "\u2191"},
      {"escape", "Esc"},
      {"delete", "Del"},
      {"f5", "F5"},
      {"secondary-,", "Ctrl+,"},
      {"shift-tab", "Shift+Tab"},
  };
  for (const TextCase& c : strokes) EXPECT_EQ(panel_keystroke_label(c.given), c.shown) << c.given;
  // The expected literal ends in an ellipsis and a separate 0.
  EXPECT_EQ(paste_nth_label("secondary"), "Ctrl+1\u20260");
  EXPECT_EQ(paste_nth_label("secondary-shift"), "Ctrl+Shift+1\u20260");
}

TEST(ShortcutTexts, EqualityIgnoresCaseAndOrderButNotTheWords) {
  struct Case {
    std::string_view first;
    std::string_view second;
    bool equal;
  };
  // "Ctrl+C" against "Control+C" pins that the comparison does not use the display names, which
  // are "Ctrl" for both.
  const Case cases[] = {
      {"c+ALT", "Alt+C", true},
      {"Shift+Control+K", "control+shift+k", true},
      {" Alt + C ", "Alt+C", true},
      {"Ctrl+C", "Control+C", false},
      {"Alt+C", "Alt+C+X", false},
      {"Alt+C", "", false},
      // A text without any name is no shortcut, whatever it meets.
      {"", "", false},
      {"  ", "", false},
      {"+", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortcut_equals(c.first, c.second), c.equal) << c.first << " / " << c.second;
  }
  // The order is that of the lower-cased names, not of the text: "control" sorts before "k", and
  // "k" before "shift".
  EXPECT_EQ(shortcut_tokens("Shift + Control+k"),
            (std::vector<std::string>{"control", "k", "shift"}));
}

TEST(ShortcutTexts, QuickPasteSlotsCountFromOneToZero) {
  EXPECT_EQ(quick_paste_slot_shortcut(QuickPasteModifiers::ControlShift, 0), "Control+Shift+1");
  // The last slot is where the digit wraps: (9 + 1) % 10 is 0.
  EXPECT_EQ(quick_paste_slot_shortcut(QuickPasteModifiers::ControlShift, 9), "Control+Shift+0");
  EXPECT_EQ(quick_paste_slot_shortcut(QuickPasteModifiers::Alt, 4), "Alt+5");
}

// Leaves the global shortcuts at their defaults, which the tests below count on when they expect a
// conflict or its absence.
Shortcuts quick_paste_on(QuickPasteModifiers modifiers) {
  Shortcuts shortcuts;
  shortcuts.quick_paste = {.enabled = true, .modifiers = modifiers};
  return shortcuts;
}

TEST(ShortcutTexts, TheOwnerOfATextIsAnotherGlobalShortcutOrAnEnabledQuickPasteSlot) {
  struct Case {
    const char* what;
    std::string_view key;
    std::string_view text;
    Shortcuts shortcuts;
    std::optional<std::string> owner;
  };
  // An empty {} stands for the default settings: Alt+C opens the clipboard, Alt+X the preferences,
  // and quick paste is off. Changed defaults would break these rows without any fault in the
  // lookup. "x+alt" also shows that the lookup ignores order and case.
  const Case cases[] = {
      {"open preferences' key", kOpenClipboardKey, "x+alt", {}, "shortcuts.openPreference"},
      {"open clipboard's key", kOpenPreferenceKey, "Alt+C", {}, "shortcuts.openClipboard"},
      {"its own key", kOpenClipboardKey, "Alt+C", {}, std::nullopt},
      {"a quick-paste slot", kPastePlainKey, "Control+Shift+1",
       quick_paste_on(QuickPasteModifiers::ControlShift), "shortcuts.quickPaste"},
      {"quick paste off", kPastePlainKey, "Control+Shift+1", {}, std::nullopt},
      {"quick paste against itself", kQuickPasteModifiersKey, "Control+Shift+1",
       quick_paste_on(QuickPasteModifiers::ControlShift), std::nullopt},
      {"quick paste against a global shortcut", kQuickPasteModifiersKey, "Alt+X",
       quick_paste_on(QuickPasteModifiers::Alt), "shortcuts.openPreference"},
      {"a blank text", kOpenClipboardKey, " ", {}, std::nullopt},
      {"a key that is no shortcut", "shortcuts.pauseApps", "Alt+X", {}, std::nullopt},
  };
  // Both sides are optionals, so a row with nullopt passes just when no owner is found.
  for (const Case& c : cases) {
    EXPECT_EQ(shortcut_conflict_owner(c.key, c.text, c.shortcuts), c.owner) << c.what;
  }
}

// Pins English for the expected texts and puts back the language it found, as the current language
// outlives a single test.
class ShortcutStatus : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_language(core::InterfaceLanguage::EnUS); }
  void TearDown() override { i18n::set_current_language(before_); }

  // Read while the fixture is constructed, which googletest does before SetUp changes the
  // language.
  core::InterfaceLanguage before_ = i18n::current_language();
  // Builds a report from the same specs that the status line walks, so the chords compare equal. A
  // slot serves as an index into the specs, and at() throws if there is no such entry.
  static os::HotkeyFailures failed_slots(QuickPasteModifiers modifiers, std::vector<int> slots) {
    os::HotkeyFailures failures;
    const auto specs = os::quick_paste_hotkey_specs(true, modifiers);
    for (const int slot : slots) failures.quick_paste_failed.push_back(specs.at(slot).first);
    return failures;
  }
};

TEST_F(ShortcutStatus, GlobalShortcutsTellAConflictBeforeAFailedRegistration) {
  Shortcuts shortcuts;
  os::HotkeyFailures failed;
  failed.panel_failed = true;
  // The default Alt+C conflicts with nothing, so the failure flag gets through.
  EXPECT_EQ(shortcut_status_message(kOpenClipboardKey, shortcuts, std::nullopt, failed),
            "In use by another app");
  // While recorded, without a report, and for a blank value: nothing.
  EXPECT_EQ(
      shortcut_status_message(kOpenClipboardKey, shortcuts, std::string(kOpenClipboardKey), failed),
      std::nullopt);
  EXPECT_EQ(shortcut_status_message(kOpenClipboardKey, shortcuts, std::nullopt, std::nullopt),
            std::nullopt);
  // The flag for this key is set as well, so the missing status comes from the blank value and not
  // from a clean report.
  shortcuts.paste_plain = "";
  failed.plain_paste_failed = true;
  EXPECT_EQ(shortcut_status_message(kPastePlainKey, shortcuts, std::nullopt, failed), std::nullopt);
  // Now equal to the default of the preferences shortcut, while panel_failed is still set: the
  // conflict has to win.
  shortcuts.open_clipboard = "Alt+X";
  EXPECT_EQ(shortcut_status_message(kOpenClipboardKey, shortcuts, std::nullopt, failed),
            "Conflicts with \u201COpen Preferences Window\u201D");
  EXPECT_EQ(shortcut_status_message("shortcuts.winV", shortcuts, std::nullopt, failed),
            std::nullopt);
}

TEST_F(ShortcutStatus, FailedQuickPasteSlotsShareOneLineJoinedByTheLanguage) {
  const Shortcuts shortcuts = quick_paste_on(QuickPasteModifiers::ControlShift);
  const auto failed = failed_slots(QuickPasteModifiers::ControlShift, {0, 1});
  EXPECT_EQ(shortcut_status_message(kQuickPasteModifiersKey, shortcuts, std::nullopt, failed),
            "Ctrl+Shift+1, Ctrl+Shift+2 in use by another app");
  // The same settings and report again; the language is read at the call, so nothing has to be
  // rebuilt.
  i18n::set_current_language(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(shortcut_status_message(kQuickPasteModifiersKey, shortcuts, std::nullopt, failed),
            "Ctrl+Shift+1\u3001Ctrl+Shift+2 已被其他应用占用");

  // A slot that another shortcut holds is named with its owner, before the
  // slots that failed; quick paste off has no status.
  Shortcuts taken = quick_paste_on(QuickPasteModifiers::Alt);
  // Alt+3 is slot 2, while the report names slot 0 (Alt+1). The two problems therefore fall on
  // different slots and give one message each.
  taken.open_clipboard = "Alt+3";
  const auto failed_alt = failed_slots(QuickPasteModifiers::Alt, {0});
  EXPECT_EQ(shortcut_status_message(kQuickPasteModifiersKey, taken, std::nullopt, failed_alt),
            "Alt+3 \u2014 与\u201C打开剪贴板窗口\u201D冲突\uFF1BAlt+1 已被其他应用占用");
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
  EXPECT_EQ(shortcut_status_message(kQuickPasteModifiersKey, taken, std::nullopt, failed_alt),
            "Alt+3 \u2014 Conflicts with \u201COpen Clipboard Window\u201D; Alt+1 in use by "
            "another app");
  // The report still names failed chords, but with quick paste off there are no slots to look up
  // in it.
  EXPECT_EQ(shortcut_status_message(kQuickPasteModifiersKey, Shortcuts{}, std::nullopt, failed),
            std::nullopt);
}

}  // namespace
}  // namespace sv::app::preferences::view::shortcuts
