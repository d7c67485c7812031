/*
 * Pins how stored strokes and key names turn into the text a user reads. Single names go through
 * panel_key_display, whole strokes through key_hint_parts and shortcut_display_text, and an
 * action's stroke is first looked up in the settings. The last test covers the step from a digit
 * key to a list row.
 */
#include "app/clipboard/key_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings/panel_keys.h"

namespace sv::app::clipboard {
namespace {

using core::settings::PanelShortcutAction;
using core::settings::Shortcuts;
using ::testing::ElementsAre;

TEST(PanelKeyDisplay, MapsTheNamesOfEveryNotation) {
  // Near misses stand beside the hits: "f5" is a function key, "f" a single letter and "fx"
  // neither, so it comes back as written. "SHIFT" also stays as it is, so letter case is not
  // ignored in general.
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
  EXPECT_EQ(key_hint_parts("secondary-shift-k"), "Ctrl + Shift + K");
  EXPECT_EQ(key_hint_parts("secondary-enter"), "Ctrl + Enter");
  // A stroke without a modifier has no " + " in it.
  EXPECT_EQ(key_hint_parts("delete"), "Del");
  // Each prefix is recognised once and in its order.
  EXPECT_EQ(key_hint_parts("shift-secondary-k"), "Shift + secondary-k");
  // Spaces around "+" make no difference: "Control + Alt+down" splits into three names, each
  // mapped by itself.
  EXPECT_EQ(key_hint_text("Control + Alt+down"), "Ctrl + Alt + ↓");
}

TEST(KeyHints, ShortcutHintsUseTheFirstStrokeInForce) {
  Shortcuts shortcuts;
  // The two hints differ for this stroke: the short one drops "Ctrl" and keeps "Shift + K", the
  // full one names all three keys.
  shortcuts.panel["copySelected"] = "secondary-shift-k";
  // An empty entry means the action has no key. It must not fall back to the default stroke, so
  // the hint is nullopt.
  shortcuts.panel["noteSelected"] = "";
  EXPECT_EQ(shortcut_hint_for_action(shortcuts, PanelShortcutAction::CopySelected), "Shift + K");
  EXPECT_EQ(shortcut_hint_full(shortcuts, PanelShortcutAction::CopySelected), "Ctrl + Shift + K");
  EXPECT_EQ(shortcut_hint_for_action(shortcuts, PanelShortcutAction::NoteSelected), std::nullopt);
  // The defaults apply without an entry.
  const auto defaults = core::settings::panel_default_strokes(PanelShortcutAction::DeleteSelected);
  // Guards the front() below, which is undefined on an empty list.
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(shortcut_hint_full(shortcuts, PanelShortcutAction::DeleteSelected),
            key_hint_parts(defaults.front()));
}

TEST(ShortcutDisplayText, ListsModifiersInTheOrderWritten) {
  EXPECT_THAT(shortcut_display_text("secondary-shift-enter"),
              ElementsAre("CmdOrCtrl", "Shift", "Enter"));
  EXPECT_THAT(shortcut_display_text("shift-secondary-enter"),
              ElementsAre("Shift", "CmdOrCtrl", "Enter"));
  EXPECT_THAT(shortcut_display_text("secondary-k"), ElementsAre("CmdOrCtrl", "k"));
  // Case matters here: "Up" passes through, while "up" becomes the arrow.
  EXPECT_THAT(shortcut_display_text("Up"), ElementsAre("Up"));
  EXPECT_THAT(shortcut_display_text("up"), ElementsAre("↑"));
  EXPECT_THAT(shortcut_display_text("escape"), ElementsAre("Escape"));
  EXPECT_THAT(shortcut_display_text(""), ElementsAre(""));
}

TEST(QuickPasteRow, DigitsOneToZeroAreTheTenSlots) {
  // The first argument is the row of slot one: '1' adds 0, '9' adds 8 and '0' adds 9, giving 20,
  // 28 and 29.
  EXPECT_EQ(quick_paste_row(20, '1'), 20u);
  EXPECT_EQ(quick_paste_row(20, '9'), 28u);
  EXPECT_EQ(quick_paste_row(20, '0'), 29u);
  EXPECT_EQ(quick_paste_row(0, 'a'), std::nullopt);
}

}  // namespace
}  // namespace sv::app::clipboard
