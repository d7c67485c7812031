/*
 * Pins the exact texts that strokes, tokens and key presses turn into, and the rows of the
 * quick-paste digits. Broad mappings run through case tables that print the failing input, while
 * hints are tested with Shortcuts objects whose panel entries are set by action name. Some tests
 * cross into the settings code: they take its default strokes, or parse a stroke and pass the
 * chord on to the accelerator text.
 */
#include "app/clipboard/model/key_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings/panel_keys.h"

namespace sv::app::clipboard {
namespace {

using core::settings::PanelShortcutAction;
using core::settings::Shortcuts;
using ::testing::ElementsAre;

// The last rows matter as much as the mapped names: "fx", "SHIFT" and "KeyA" must pass through
// unchanged, while the one-letter "f" is raised to "F" like any other character.
TEST(PanelKeyDisplay, MapsTheNamesOfEveryNotation) {
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl", "Ctrl"},
      {"Control", "Ctrl"},
      {"Mod", "Ctrl"},
      {"Option", "Alt"},
      {"Super", "Win"},
      {"Meta", "Win"},
      {"Shift", "Shift"},
      {"enter", "Enter"},
      {"Return", "Enter"},
      {"escape", "Esc"},
      {"delete", "Del"},
      {"space", "Space"},
      {"tab", "Tab"},
      {"backspace", "⌫"},
      {"down", "↓"},
      {"ArrowUp", "↑"},
      {"Left", "←"},
      {"right", "→"},
      {"f5", "F5"},
      {"F12", "F12"},
      {"k", "K"},
      {"ä", "Ä"},
      {",", ","},
      {"  k ", "K"},
      {"fx", "fx"},
      {"f", "F"},
      {"PageUp", "PageUp"},
      {"SHIFT", "SHIFT"},
      {"KeyA", "KeyA"},
  };
  for (const auto& [token, shown] : cases) EXPECT_EQ(panel_key_display(token), shown) << token;
}

TEST(KeyHints, RenderStrokesAndTokenTexts) {
  // Covers both prefixes, the main modifier alone, and no prefix at all.
  EXPECT_EQ(key_hint_parts("secondary-shift-k"), "Ctrl + Shift + K");
  EXPECT_EQ(key_hint_parts("secondary-enter"), "Ctrl + Enter");
  EXPECT_EQ(key_hint_parts("delete"), "Del");
  // Each prefix is recognised once and in its order.
  EXPECT_EQ(key_hint_parts("shift-secondary-k"), "Shift + secondary-k");
  // The spaces around the first "+" belong to the tokens and are trimmed away, so uneven spacing
  // in the input still gives even spacing in the result.
  EXPECT_EQ(key_hint_text("Control + Alt+down"), "Ctrl + Alt + ↓");
}

// Compares the short and the full hint for the same stroke; they differ only in the leading "Ctrl
// + ".
TEST(KeyHints, ShortcutHintsUseTheFirstStrokeInForce) {
  Shortcuts shortcuts;
  shortcuts.panel["copySelected"] = "secondary-shift-k";
  // An entry with empty text leaves the action without a key. It does not bring back the default,
  // which applies only when there is no entry.
  shortcuts.panel["noteSelected"] = "";
  EXPECT_EQ(shortcut_hint_for_action(shortcuts, PanelShortcutAction::CopySelected), "Shift + K");
  EXPECT_EQ(shortcut_hint_full(shortcuts, PanelShortcutAction::CopySelected), "Ctrl + Shift + K");
  EXPECT_EQ(shortcut_hint_for_action(shortcuts, PanelShortcutAction::NoteSelected), std::nullopt);
  // The defaults apply without an entry.
  const auto defaults = core::settings::panel_default_strokes(PanelShortcutAction::DeleteSelected);
  // Must stop the test on failure, since front() on an empty list is undefined.
  ASSERT_FALSE(defaults.empty());
  // The expected text is computed from the default stroke, so a changed default does not break
  // this test.
  EXPECT_EQ(shortcut_hint_full(shortcuts, PanelShortcutAction::DeleteSelected),
            key_hint_parts(defaults.front()));
}

TEST(ShortcutDisplayText, ListsModifiersInTheOrderWritten) {
  EXPECT_THAT(shortcut_display_text("secondary-shift-enter"),
              ElementsAre("CmdOrCtrl", "Shift", "Enter"));
  // The reverse order is kept here, whereas key_hint_parts would leave "secondary-" in the key.
  EXPECT_THAT(shortcut_display_text("shift-secondary-enter"),
              ElementsAre("Shift", "CmdOrCtrl", "Enter"));
  // Chips keep the letter as written; hints would show "K".
  EXPECT_THAT(shortcut_display_text("secondary-k"), ElementsAre("CmdOrCtrl", "k"));
  // The names are matched by exact case, so only the lower-case "up" becomes an arrow.
  EXPECT_THAT(shortcut_display_text("Up"), ElementsAre("Up"));
  EXPECT_THAT(shortcut_display_text("up"), ElementsAre("↑"));
  EXPECT_THAT(shortcut_display_text("escape"), ElementsAre("Escape"));
  // An empty stroke still gives one part, the empty key.
  EXPECT_THAT(shortcut_display_text(""), ElementsAre(""));
}

// Each case runs from modifier bits and key name to the text, with none for refused presses. The
// refused keys are tried with Control too, to show that a modifier does not make an unknown name
// acceptable.
TEST(AcceleratorDisplayText, NamesModifiersInTheirOrderThenTheKey) {
  namespace modifier = core::settings::modifier;
  constexpr std::uint8_t kControl = modifier::kControl;
  constexpr std::uint8_t kAlt = modifier::kAlt;
  constexpr std::uint8_t kShift = modifier::kShift;
  constexpr std::uint8_t kSuper = modifier::kSuper;
  // An optional text lets accepted and refused presses share one table.
  const struct {
    std::uint8_t modifiers;
    const char* key;
    std::optional<std::string> text;
  } cases[] = {
      {kAlt, "x", "Alt+X"},
      {kControl, "!", "Control+Shift+1"},
      {kShift, "!", "Shift+1"},  // the shifted symbol gives Shift once
      {kControl, "?", "Control+Shift+/"},
      {kControl, "\"", "Control+Shift+'"},
      {kControl | kAlt, "`", "Control+Alt+`"},
      {0, "f5", "F5"},
      {0, "F5", "F5"},
      {0, "f24", "F24"},
      {kSuper | kAlt, "f5", "Super+Alt+F5"},
      {kSuper, "page_up", "Super+PageUp"},
      {kSuper, "PageUp", "Super+PageUp"},
      {kSuper, "pageup", "Super+PageUp"},
      {kControl | kAlt | kShift, "del", "Control+Alt+Shift+Delete"},
      {kControl, "return", "Control+Enter"},
      {kAlt, "esc", "Alt+Esc"},
      {kAlt, "up", "Alt+ArrowUp"},
      {kControl, "space", "Control+Space"},
      // Plain keys are typing, not accelerators.
      {0, "a", std::nullopt},
      {0, "space", std::nullopt},
      {0, "!", "Shift+1"},
      // Neither one character nor a known name.
      {0, "f0", std::nullopt},
      {kControl, "f0", std::nullopt},
      {0, "f25", std::nullopt},
      {kControl, "f25", std::nullopt},
      {kControl, "f05", std::nullopt},
      {kControl, "ä", std::nullopt},
      {kControl, "€", std::nullopt},
      {kControl, "capslock", std::nullopt},
      {kControl, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The modifiers are widened to int for the message, because a std::uint8_t would be printed as
    // a character.
    EXPECT_EQ(accelerator_display_text({c.modifiers, c.key}), c.text)
        << int{c.modifiers} << " " << c.key;
  }
}

// Joins parser, key_press_of and accelerator text, so the key names that the settings code gives
// out must be ones the accelerator table knows.
TEST(AcceleratorDisplayText, TakesTheKeyOfAParsedStroke) {
  const auto chord = core::settings::parse_keystroke("alt-x");
  // The chord is dereferenced next, so a failed parse has to end the test here.
  ASSERT_TRUE(chord);
  EXPECT_EQ(accelerator_display_text(key_press_of(*chord)), "Alt+X");
  const auto page = core::settings::parse_keystroke("secondary-shift-pagedown");
  ASSERT_TRUE(page);
  // "secondary-" arrives as the Control bit and is therefore spelled "Control", not "Ctrl" as in
  // hints.
  EXPECT_EQ(accelerator_display_text(key_press_of(*page)), "Control+Shift+PageDown");
}

TEST(ActionKeyHint, IsTheActionsHintOnlyWhileHintsAreOn) {
  Shortcuts shortcuts;
  shortcuts.panel["copySelected"] = "secondary-shift-k";
  EXPECT_EQ(action_key_hint(true, shortcuts, PanelShortcutAction::CopySelected), "Shift + K");
  // The action has a key here, so only the switch can be the cause of none; the last check is the
  // reverse, with hints on and no key.
  EXPECT_EQ(action_key_hint(false, shortcuts, PanelShortcutAction::CopySelected), std::nullopt);
  shortcuts.panel["noteSelected"] = "";
  EXPECT_EQ(action_key_hint(true, shortcuts, PanelShortcutAction::NoteSelected), std::nullopt);
}

// "0" is the tenth slot, not the one before "1": 20 + 9 = 29. A key that is not a digit gives none
// even at base row 0, so it cannot be confused with row 0.
TEST(QuickPasteRow, DigitsOneToZeroAreTheTenSlots) {
  EXPECT_EQ(quick_paste_row(20, '1'), 20u);
  EXPECT_EQ(quick_paste_row(20, '9'), 28u);
  EXPECT_EQ(quick_paste_row(20, '0'), 29u);
  EXPECT_EQ(quick_paste_row(0, 'a'), std::nullopt);
}

}  // namespace
}  // namespace sv::app::clipboard
