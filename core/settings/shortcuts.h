#pragma once

// The section "shortcuts": every keyboard and pointer trigger of the system.
// The record stores what the user set; which key strokes are in force, and
// whether they clash, is decided by the settings store.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace sv::core::settings {

enum class MouseTrigger : std::uint8_t { Disabled, Middle, Back, Forward };

enum class DoubleTapKey : std::uint8_t { Disabled, Control, Shift, Alt, Command };

enum class DoubleTapSide : std::uint8_t { Any, Left, Right };

enum class QuickPasteModifiers : std::uint8_t { ControlShift, ControlAlt, AltShift, Alt, Control };

// The panel's own actions, in the fixed order in which the store visits them.
// Their JSON names are the keys of the "panel" map.
enum class PanelShortcutAction : std::uint8_t {
  PasteSelected,
  PasteSelectedPlain,
  PasteNth,
  CopySelected,
  FavoriteSelected,
  PinSelected,
  NoteSelected,
  EditContent,
  SplitSelected,
  OpenSelected,
  DeleteSelected,
  SelectAll,
  Navigate,
  SwitchCategory,
  SwitchCustomGroup,
  FocusSearch,
  ToggleRange,
  CreateGroup,
  PreviewSelected,
  ViewImage,
  PinWindow,
  ShowShortcuts,
  OpenPreference,
  ClosePreviewFilterWindow,
};

struct DoubleTap {
  DoubleTapKey key = DoubleTapKey::Disabled;
  DoubleTapSide side = DoubleTapSide::Any;
  friend bool operator==(const DoubleTap&, const DoubleTap&) = default;
};

struct QuickPaste {
  bool enabled = false;
  QuickPasteModifiers modifiers = QuickPasteModifiers::ControlShift;
  friend bool operator==(const QuickPaste&, const QuickPaste&) = default;
};

struct Shortcuts {
  // Panel action key -> canonical key stroke. Any key is kept, also one that
  // names no action; the map is left out of the written form while empty.
  std::map<std::string, std::string> panel;
  // Global hotkeys as accelerator texts ("Alt+C"); empty means none.
  std::string open_clipboard = "Alt+C";
  std::string open_preference = "Alt+X";
  std::string paste_plain;
  bool win_v = false;
  MouseTrigger mouse_trigger = MouseTrigger::Disabled;
  DoubleTap double_tap;
  bool pause_in_fullscreen = true;
  std::vector<std::string> pause_app_ids;
  QuickPaste quick_paste;
  friend bool operator==(const Shortcuts&, const Shortcuts&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::MouseTrigger> {
  static constexpr std::array<std::string_view, 4> json{"disabled", "middle", "back", "forward"};
  static constexpr std::array<std::string_view, 4> rendered{"Disabled", "Middle", "Back",
                                                            "Forward"};
};

template <>
struct EnumNames<settings::DoubleTapKey> {
  static constexpr std::array<std::string_view, 5> json{"disabled", "control", "shift", "alt",
                                                        "command"};
  static constexpr std::array<std::string_view, 5> rendered{"Disabled", "Control", "Shift", "Alt",
                                                            "Command"};
};

template <>
struct EnumNames<settings::DoubleTapSide> {
  static constexpr std::array<std::string_view, 3> json{"any", "left", "right"};
  static constexpr std::array<std::string_view, 3> rendered{"Any", "Left", "Right"};
};

template <>
struct EnumNames<settings::QuickPasteModifiers> {
  static constexpr std::array<std::string_view, 5> json{"controlShift", "controlAlt", "altShift",
                                                        "alt", "control"};
  static constexpr std::array<std::string_view, 5> rendered{"ControlShift", "ControlAlt",
                                                            "AltShift", "Alt", "Control"};
};

template <>
struct EnumNames<settings::PanelShortcutAction> {
  static constexpr std::array<std::string_view, 24> json{
      "pasteSelected",    "pasteSelectedPlain", "pasteNth",          "copySelected",
      "favoriteSelected", "pinSelected",        "noteSelected",      "editContent",
      "splitSelected",    "openSelected",       "deleteSelected",    "selectAll",
      "navigate",         "switchCategory",     "switchCustomGroup", "focusSearch",
      "toggleRange",      "createGroup",        "previewSelected",   "viewImage",
      "pinWindow",        "showShortcuts",      "openPreference",    "closePreviewFilterWindow"};
  static constexpr std::array<std::string_view, 24> rendered{
      "PasteSelected",    "PasteSelectedPlain", "PasteNth",          "CopySelected",
      "FavoriteSelected", "PinSelected",        "NoteSelected",      "EditContent",
      "SplitSelected",    "OpenSelected",       "DeleteSelected",    "SelectAll",
      "Navigate",         "SwitchCategory",     "SwitchCustomGroup", "FocusSearch",
      "ToggleRange",      "CreateGroup",        "PreviewSelected",   "ViewImage",
      "PinWindow",        "ShowShortcuts",      "OpenPreference",    "ClosePreviewFilterWindow"};
};

template <>
struct Record<settings::DoubleTap> {
  using R = settings::DoubleTap;
  static constexpr std::string_view name = "DoubleTap";
  static constexpr auto fields =
      std::tuple{field("key", "key", &R::key), field("side", "side", &R::side)};
};

template <>
struct Record<settings::QuickPaste> {
  using R = settings::QuickPaste;
  static constexpr std::string_view name = "QuickPaste";
  static constexpr auto fields = std::tuple{field("enabled", "enabled", &R::enabled),
                                            field("modifiers", "modifiers", &R::modifiers)};
};

template <>
struct Record<settings::Shortcuts> {
  using R = settings::Shortcuts;
  static constexpr std::string_view name = "Shortcuts";
  static constexpr auto fields = std::tuple{
      field("panel", "panel", &R::panel, kOmitWhenEmpty),
      field("openClipboard", "open_clipboard", &R::open_clipboard),
      field("openPreference", "open_preference", &R::open_preference),
      field("pastePlain", "paste_plain", &R::paste_plain),
      field("winV", "win_v", &R::win_v),
      field("mouseTrigger", "mouse_trigger", &R::mouse_trigger),
      field("doubleTap", "double_tap", &R::double_tap),
      field("pauseInFullscreen", "pause_in_fullscreen", &R::pause_in_fullscreen),
      field("pauseAppIds", "pause_app_ids", &R::pause_app_ids),
      field("quickPaste", "quick_paste", &R::quick_paste),
  };
};

}  // namespace sv::core::json

namespace sv::core::settings {

// The key of an action in the "panel" map ("pasteSelected").
[[nodiscard]] constexpr std::string_view panel_shortcut_action_key(PanelShortcutAction action) {
  return json::enum_name(action);
}

// The accelerator prefix of the quick-paste hotkeys ("Control+Shift"); each
// hotkey is the prefix, "+" and a digit.
[[nodiscard]] constexpr std::string_view quick_paste_modifiers_label(
    QuickPasteModifiers modifiers) {
  constexpr std::array<std::string_view, 5> labels{"Control+Shift", "Control+Alt", "Alt+Shift",
                                                   "Alt", "Control"};
  return labels[static_cast<std::size_t>(modifiers)];
}

}  // namespace sv::core::settings
