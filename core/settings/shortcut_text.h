#pragma once

// Shortcuts reach the settings in two spellings: the global hotkeys are
// accelerator texts ("Alt+C", "Control+Shift+V"), the panel's key strokes are
// canonical key strokes ("secondary-shift-v", "shift-tab"). To find out
// whether two shortcuts collide, an accelerator is turned into the canonical
// form and the texts are compared byte for byte.
//
// Canonical key stroke: an optional "secondary-" (the platform's main command
// modifier, Ctrl on Windows), an optional "shift-", then the key with its
// ASCII letters in lower case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/shortcuts.h"

namespace sv::core::settings {

// The canonical key stroke of an accelerator text, or nothing when it has
// none: only Shift and the main modifier (ctrl, control, mod, cmdorctrl and
// the like) have a canonical form, so "Alt+C" gives nothing. Pieces are split
// at every "+", trimmed of Unicode white space and lowered (ASCII letters
// only); a repeated modifier or an empty key gives nothing.
[[nodiscard]] std::optional<std::string> parse_shortcut_text(std::string_view text);

// A global shortcut: its settings key ("openClipboard", "openPreference",
// "pastePlain" or "quickPaste") and its accelerator text.
struct GlobalShortcutEntry {
  std::string_view name;
  std::string accelerator;
  friend bool operator==(const GlobalShortcutEntry&, const GlobalShortcutEntry&) = default;
};

// Appends ("quickPaste", label of the quick-paste modifiers + "+" + digit),
// for instance Control+Shift+3.
void settings_quick_paste_entry(std::vector<GlobalShortcutEntry>& entries,
                                const Shortcuts& shortcuts, char digit);

// The global shortcuts in the order in which conflicts are looked up:
// openClipboard, openPreference, pastePlain, then, while quick paste is
// enabled, its ten hotkeys for the digits 0 to 9.
[[nodiscard]] std::vector<GlobalShortcutEntry> global_shortcut_entries(const Shortcuts& shortcuts);

// The form in which global hotkeys are compared with each other: the pieces
// between "+" trimmed, empty ones dropped, ASCII letters lowered, sorted by
// bytes and joined with "+" ("c + alt" and "Alt+C" both give "alt+c"). An
// empty result means no shortcut.
[[nodiscard]] std::string shortcut_comparison_key(std::string_view accelerator);

}  // namespace sv::core::settings
