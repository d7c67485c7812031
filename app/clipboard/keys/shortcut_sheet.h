#pragma once

// The clipboard window's keyboard sheet: a dialog on the panel that lists
// every action of the window with the keys in force ("clipboard-shortcuts"),
// opened by the action "clipboard_panel::ShowShortcuts" and the footer's
// chip. The preferences window names the actions with the same labels.

#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/settings.h"

namespace sv::app::clipboard {

using core::settings::PanelShortcutAction;

// "clipboard:shortcuts." and the action's name, translated ("Paste
// selected item").
[[nodiscard]] std::string panel_action_label(PanelShortcutAction action);

// The order of the sheet's rows.
inline constexpr std::array<PanelShortcutAction, 24> kShortcutSheetOrder{
    PanelShortcutAction::PasteSelected,     PanelShortcutAction::PasteSelectedPlain,
    PanelShortcutAction::PasteNth,          PanelShortcutAction::PreviewSelected,
    PanelShortcutAction::ViewImage,         PanelShortcutAction::CopySelected,
    PanelShortcutAction::SplitSelected,     PanelShortcutAction::OpenSelected,
    PanelShortcutAction::NoteSelected,      PanelShortcutAction::EditContent,
    PanelShortcutAction::FavoriteSelected,  PanelShortcutAction::PinSelected,
    PanelShortcutAction::DeleteSelected,    PanelShortcutAction::SelectAll,
    PanelShortcutAction::Navigate,          PanelShortcutAction::FocusSearch,
    PanelShortcutAction::ToggleRange,       PanelShortcutAction::SwitchCategory,
    PanelShortcutAction::SwitchCustomGroup, PanelShortcutAction::CreateGroup,
    PanelShortcutAction::PinWindow,         PanelShortcutAction::ShowShortcuts,
    PanelShortcutAction::OpenPreference,    PanelShortcutAction::ClosePreviewFilterWindow};

// One key cap of a row, or the "/" between two alternative strokes.
struct ShortcutPart {
  std::string text;
  bool separator = false;
  friend bool operator==(const ShortcutPart&, const ShortcutPart&) = default;
};

// The key caps of an action's strokes: every stroke of a fixed action with
// "/" between them; for pasteNth the first stroke's modifiers and "1-0";
// for the others the first stroke only; nothing without a stroke.
[[nodiscard]] std::vector<ShortcutPart> panel_shortcut_parts(
    PanelShortcutAction action, const std::vector<std::string>& strokes);

// A row of the sheet: the action's label and its key caps, or "Not set";
// every row after the first (`index` 0) has a divider along its top.
[[nodiscard]] QWidget* panel_shortcut_row(PanelShortcutAction action,
                                          const std::vector<std::string>& strokes,
                                          std::size_t index, QWidget* parent = nullptr);

// The list's height limit in a viewport `viewport_height` px high: the
// viewport less 200 px, at least 160 px and at most 30 rem.
[[nodiscard]] int shortcut_sheet_max_height(int viewport_height);

// The list "clipboard-shortcuts" of every action in the sheet's order with
// the keys in force under `settings`, scrolling within its height limit.
[[nodiscard]] std::unique_ptr<QWidget> shortcut_sheet_body(const core::settings::Settings& settings,
                                                           int viewport_height);

// Opens the sheet on `window`: "Keyboard shortcuts" with an OK button.
void open_shortcut_sheet(QWidget* window, const core::settings::Settings& settings);

}  // namespace sv::app::clipboard
