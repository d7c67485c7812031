#pragma once

// The texts of shortcuts in the preferences window, and what they are
// compared by. Global shortcuts are accelerator texts ("Control+Shift+V"),
// the clipboard window's keys are key strokes ("secondary-shift-v"); both
// are shown as key-cap names joined by "+" ("Ctrl+Shift+V"). Two
// accelerators are the same shortcut when their lower-cased names match in
// any order ("c+ALT" is "Alt+C"); the names themselves are not mapped, so
// "Ctrl+C" is not "Control+C". Also the status lines of the global
// shortcut rows: a conflict with another shortcut, or a hotkey that another
// program holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/shortcuts.h"
#include "os/hotkeys.h"

namespace sv::app::preferences::view::shortcuts {

using core::settings::Shortcuts;

// The settings keys of the three global shortcuts, in the order in which
// their owners are looked up, and of quick paste.
inline constexpr std::string_view kOpenClipboardKey = "shortcuts.openClipboard";
inline constexpr std::string_view kOpenPreferenceKey = "shortcuts.openPreference";
inline constexpr std::string_view kPastePlainKey = "shortcuts.pastePlain";
inline constexpr std::string_view kGlobalShortcutKeys[] = {kOpenClipboardKey, kOpenPreferenceKey,
                                                           kPastePlainKey};
inline constexpr std::string_view kQuickPasteKey = "shortcuts.quickPaste";
inline constexpr std::string_view kQuickPasteModifiersKey = "shortcuts.quickPasteModifiers";

// The display name of one key name in the preferences window ("Control"
// and "CmdOrCtrl" are "Ctrl", "Super" is "Win", "ArrowUp" is "↑", "KeyA" is
// "A", a single character in upper case); other names stay as they are.
[[nodiscard]] std::string preference_key_display(std::string_view name);

// The comparison tokens of an accelerator: the names between "+" trimmed,
// empty ones dropped, lower-cased, sorted by bytes.
[[nodiscard]] std::vector<std::string> shortcut_tokens(std::string_view text);
// Whether two accelerators are one shortcut; never for a first text without
// any name.
[[nodiscard]] bool shortcut_equals(std::string_view text, std::string_view other);

// An accelerator in key caps: "Control+Shift+KeyA" is "Ctrl+Shift+A"; empty
// without names.
[[nodiscard]] std::string shortcut_display_label(std::string_view accelerator);
// A key stroke in key caps: "secondary-shift-c" is "Ctrl+Shift+C",
// "secondary-backspace" is "Ctrl+⌫".
[[nodiscard]] std::string panel_keystroke_label(std::string_view stroke);
// The ten keys of a paste-one-of-ten prefix: "secondary" is "Ctrl+1…0".
[[nodiscard]] std::string paste_nth_label(std::string_view prefix);

// The accelerator of a quick-paste slot 0 to 9: the modifiers, "+" and the
// digit 1 to 9, then 0 ("Control+Shift+1" for slot 0).
[[nodiscard]] std::string quick_paste_slot_shortcut(core::settings::QuickPasteModifiers modifiers,
                                                    int slot);

// The key itself when it is one of the three global shortcuts; everything
// that writes a global shortcut checks its key with this.
[[nodiscard]] std::optional<std::string_view> global_shortcut_key(std::string_view key);
// The stored accelerator of a global shortcut key; empty for other keys.
[[nodiscard]] std::string_view global_shortcut_value(const Shortcuts& shortcuts,
                                                     std::string_view key);

// The settings key of the shortcut that already uses `text`, for the row of
// `key`: one of the other global shortcuts, or "shortcuts.quickPaste" for an
// enabled quick-paste slot (not for the quick-paste rows themselves). None
// for a blank text and for keys other than the global shortcuts and quick
// paste.
[[nodiscard]] std::optional<std::string> shortcut_conflict_owner(std::string_view key,
                                                                 std::string_view text,
                                                                 const Shortcuts& shortcuts);

// "Conflicts with “<the owner's title>”".
[[nodiscard]] std::string shortcut_conflict_message(std::string_view owner_key);

// The hotkey service's report of its last registration; none: nothing
// counts as failed.
using HotkeyReport = std::optional<os::HotkeyFailures>;

// The status of a global shortcut's value: none while it is recorded or
// blank; else the conflict message when another shortcut uses it; else "In
// use by another app" when the report says it could not be registered.
[[nodiscard]] std::optional<std::string> shortcut_in_use_message(std::string_view key,
                                                                 std::string_view value,
                                                                 const Shortcuts& shortcuts,
                                                                 bool recording,
                                                                 const HotkeyReport& report);
// The status line of a shortcut row: the global shortcuts' own status (none
// while `recording_key` is the key); for "shortcuts.quickPasteModifiers" the
// conflicts of the slots and one line for the slots the report names as
// failed, their labels joined by ", " in English and "、" in Chinese. Other
// keys have none.
[[nodiscard]] std::optional<std::string> shortcut_status_message(
    std::string_view key, const Shortcuts& shortcuts,
    const std::optional<std::string>& recording_key, const HotkeyReport& report);

}  // namespace sv::app::preferences::view::shortcuts
