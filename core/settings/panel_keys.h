#pragma once

// The key strokes of the panel's own actions: their built-in defaults, which
// entries of the "panel" map may replace them, the strokes in force, and who
// already uses a proposed stroke. Pure logic on a Shortcuts section.
//
// Key strokes are canonical (shortcut_text.h): "enter", "secondary-c",
// "shift-tab", compared byte for byte. The entry of "pasteNth" holds not a
// stroke but the modifier prefix of its ten digit keys, "secondary" or
// "secondary-shift".

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/settings/shortcuts.h"

namespace sv::core::settings {

// The 24 actions in their fixed order.
[[nodiscard]] constexpr std::array<PanelShortcutAction, 24> panel_actions() {
  std::array<PanelShortcutAction, 24> actions{};
  for (std::size_t i = 0; i < actions.size(); ++i) {
    actions[i] = static_cast<PanelShortcutAction>(i);
  }
  return actions;
}

// navigate, switchCategory, switchCustomGroup, previewSelected, viewImage and
// closePreviewFilterWindow always keep their built-in strokes; an entry for
// them has no effect (and validation refuses it).
[[nodiscard]] bool panel_action_is_fixed(PanelShortcutAction action);

// The built-in strokes of an action, in the order in which they are listed.
[[nodiscard]] std::vector<std::string> panel_default_strokes(PanelShortcutAction action);

// Whether a stroke may be bound to a configurable action: an optional
// "secondary-", an optional "shift-", then "enter", "delete", "backspace" or
// "f1" to "f24" (no leading zeros); or, only after "secondary-", one of a-z,
// 0-9 and , . / ; ' [ ] - = ` \.
[[nodiscard]] bool is_valid_panel_keystroke(std::string_view stroke);

// Whether a text may stand in the action's entry: the empty text (the action
// then has no key); for pasteNth only "secondary" and "secondary-shift";
// otherwise a valid stroke.
[[nodiscard]] bool panel_keystroke_allowed(PanelShortcutAction action, std::string_view text);

// prefix + "-1" ... prefix + "-9", then prefix + "-0"; nothing for an empty
// prefix.
[[nodiscard]] std::vector<std::string> paste_nth_keys(std::string_view prefix);

// The strokes in force for an action under a panel map: the built-in ones for
// a fixed action, for a missing entry and for an entry that is not allowed;
// otherwise what the entry gives (nothing for an empty entry, the ten digit
// strokes for pasteNth, else the entry itself).
[[nodiscard]] std::vector<std::string> panel_action_strokes(
    const std::map<std::string, std::string>& panel, PanelShortcutAction action);

// Who already uses a stroke: a panel action, or a global shortcut named by
// its settings key ("openClipboard", "openPreference", "pastePlain",
// "quickPaste").
using ShortcutOwner = std::variant<PanelShortcutAction, std::string_view>;

// The first owner of the candidate stroke: every panel action other than
// `assigning` in action order, then the global shortcuts that have a
// canonical form (global_shortcut_entries). For pasteNth the candidate is a
// modifier prefix and its ten digit strokes are looked up. An empty
// candidate has no owner.
[[nodiscard]] std::optional<ShortcutOwner> find_shortcut_owner(
    const Shortcuts& shortcuts, std::optional<PanelShortcutAction> assigning,
    std::string_view candidate);

}  // namespace sv::core::settings
