#pragma once

// How key strokes and key names are shown: the display name of one key
// token, the parts of a shortcut chip, the texts of key hints, and the list
// row that a quick-paste digit pastes.
//
// Key strokes use the keymap notation of the settings: optional "secondary-"
// (the platform's main modifier, Ctrl here) and "shift-" prefixes, then the
// key name in lower case ("secondary-shift-k").
//
// Accelerator texts are what the global shortcuts are stored as: the
// modifiers "Super", "Control", "Alt" and "Shift" in this order, then the key,
// joined by "+" ("Control+Shift+1", "Super+PageUp").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/key_chord.h"
#include "core/settings/shortcuts.h"

namespace sv::app::clipboard {

// The display name of one key token as the panel's hints and chips show it
// ("CmdOrCtrl" -> "Ctrl", "down" -> "↓", "f5" -> "F5", "k" -> "K"); the
// token is trimmed first and unknown names are shown unchanged. The
// preferences window shows panel strokes with it too.
[[nodiscard]] std::string panel_key_display(std::string_view token);

// Tokens joined by "+" shown as their display names joined by " + ".
[[nodiscard]] std::string key_hint_text(std::string_view tokens);

// One key stroke as a hint: "secondary-shift-k" -> "Ctrl + Shift + K".
// Each prefix is recognised once, "secondary-" before "shift-".
[[nodiscard]] std::string key_hint_parts(std::string_view stroke);

// The hint of a panel action's first key stroke in force, without its main
// modifier ("Shift + K"), or none when the action has no key.
[[nodiscard]] std::optional<std::string> shortcut_hint_for_action(
    const core::settings::Shortcuts& shortcuts, core::settings::PanelShortcutAction action);
// The same with the main modifier kept ("Ctrl + Shift + K").
[[nodiscard]] std::optional<std::string> shortcut_hint_full(
    const core::settings::Shortcuts& shortcuts, core::settings::PanelShortcutAction action);

// The parts of a shortcut chip: every modifier in the order written
// ("CmdOrCtrl", "Shift"), then the key ("up" -> "↑", "enter" -> "Enter";
// other names unchanged).
[[nodiscard]] std::vector<std::string> shortcut_display_text(std::string_view stroke);

// A key press as a shortcut recorder takes it: the modifiers held (the bits
// of core::settings::modifier; kSuper is the Windows key) and the key's name
// as the keyboard layer reports it ("x", "!", "f5", "PageUp"), which need not
// be a key that a chord can name.
struct KeyPress {
  std::uint8_t modifiers = 0;
  std::string key;
};
// The press of a parsed key stroke ("alt-x" gives Alt with "x").
[[nodiscard]] KeyPress key_press_of(const core::settings::KeyChord& chord);

// The accelerator text of a press: "Alt+X", "Control+Shift+1" for Control
// with "!" (a shifted symbol of the US layout counts as Shift with its base
// key), "F5" for F5 alone. None for a key outside the accelerator's names
// and for a plain key without a modifier other than F1 to F24.
[[nodiscard]] std::optional<std::string> accelerator_display_text(const KeyPress& press);

// The key hint of a panel action in the header: its hint while key hints are
// on, none while they are off.
[[nodiscard]] std::optional<std::string> action_key_hint(
    bool key_hints_on, const core::settings::Shortcuts& shortcuts,
    core::settings::PanelShortcutAction action);

// The row a quick-paste key pastes: keys "1" to "9" are slots 0 to 8 and
// "0" slot 9, counted from `base_row` (the first visible row).
[[nodiscard]] std::optional<std::uint64_t> quick_paste_row(std::uint64_t base_row, char key);

}  // namespace sv::app::clipboard
