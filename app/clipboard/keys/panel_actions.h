#pragma once

// The panel's named actions (the "clipboard_panel::" family) and its key
// bindings: the strokes in force of each panel shortcut id (the settings'
// "shortcuts.panel", core/settings/panel_keys.h) bound in the keymap, and the
// hook keys that the keyboard layer swallows and forwards to the panel while
// it shows without the focus.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/clipboard/model/step.h"
#include "ui/keymap.h"

namespace sv::app::clipboard {

inline constexpr std::string_view kPanelKeysTarget = "Skelvoran::clipboard::view";

namespace panel_action {
inline constexpr char kDismiss[] = "clipboard_panel::Dismiss";
inline constexpr char kPasteSelected[] = "clipboard_panel::PasteSelected";
inline constexpr char kPasteSelectedPlain[] = "clipboard_panel::PasteSelectedPlain";
inline constexpr char kQuickPaste[] = "clipboard_panel::QuickPaste";
inline constexpr char kSelectNext[] = "clipboard_panel::SelectNext";
inline constexpr char kSelectPrevious[] = "clipboard_panel::SelectPrevious";
inline constexpr char kSelectAll[] = "clipboard_panel::SelectAll";
inline constexpr char kCopySelected[] = "clipboard_panel::CopySelected";
inline constexpr char kDeleteSelected[] = "clipboard_panel::DeleteSelected";
inline constexpr char kToggleFavorite[] = "clipboard_panel::ToggleFavorite";
inline constexpr char kTogglePinned[] = "clipboard_panel::TogglePinned";
inline constexpr char kEditNote[] = "clipboard_panel::EditNote";
inline constexpr char kEditContent[] = "clipboard_panel::EditContent";
inline constexpr char kSplitSelected[] = "clipboard_panel::SplitSelected";
inline constexpr char kOpenSelected[] = "clipboard_panel::OpenSelected";
inline constexpr char kFocusSearch[] = "clipboard_panel::FocusSearch";
inline constexpr char kToggleRange[] = "clipboard_panel::ToggleRange";
inline constexpr char kNextCategory[] = "clipboard_panel::NextCategory";
inline constexpr char kPreviousCategory[] = "clipboard_panel::PreviousCategory";
inline constexpr char kNextGroup[] = "clipboard_panel::NextGroup";
inline constexpr char kPreviousGroup[] = "clipboard_panel::PreviousGroup";
inline constexpr char kNewGroup[] = "clipboard_panel::NewGroup";
inline constexpr char kShowShortcuts[] = "clipboard_panel::ShowShortcuts";
inline constexpr char kPinWindow[] = "clipboard_panel::PinWindow";
inline constexpr char kOpenPreferences[] = "clipboard_panel::OpenPreferences";
}  // namespace panel_action

// The key context of the panel and the predicate of its search field.
inline constexpr char kPanelContext[] = "ClipboardPanel";
inline constexpr char kSearchInputContext[] = "ClipboardSearch > Input";

// The bindings that are not the panel's: without a context, or with a
// predicate whose whole text is neither the panel's context nor the search
// field's ("ClipboardPanel > Input" is foreign).
[[nodiscard]] inline auto keymap_foreign_bindings(std::span<const ui::KeyBinding> bindings) {
  return filter_step(bindings, [](const ui::KeyBinding& binding) -> std::optional<ui::KeyBinding> {
    if (binding.context) {
      const QString text = binding.context->text();
      if (text == QLatin1String(kPanelContext) || text == QLatin1String(kSearchInputContext)) {
        return std::nullopt;
      }
    }
    return binding;
  });
}

// Registers the 25 panel actions with their help texts.
void register_panel_actions(ui::Keymap& keymap);

// Rebuilds every panel binding from a "shortcuts.panel" map, keeping the
// bindings of other contexts, and publishes the hook keys. A stroke the
// keymap rejects logs an error and leaves the bindings and hook keys as
// they were.
void panel_key_bindings(const std::map<std::string, std::string>& panel, ui::Keymap& keymap);

}  // namespace sv::app::clipboard
