#pragma once

// The building blocks of the shortcut pages: the page's texts, the trigger
// kinds a global shortcut can have (a key combination, a double tap of a
// modifier, a mouse button, Win+V) with adding and removing them, the
// labels of the trigger options, the key-cap chips, a drop-down bound to a
// settings key and the status line under a shortcut row.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/i18n/i18n.h"
#include "core/settings/shortcuts.h"
#include "ui/chip_button.h"

namespace sv::ui {
class Select;
}

namespace sv::app::preferences::view {
class Preferences;
class SettingRow;
}  // namespace sv::app::preferences::view

namespace sv::app::preferences::view::shortcuts {

enum class TriggerKind : std::uint8_t { Combo = 0, DoubleTap = 1, Mouse = 2, WinV = 3 };

// "combo", "doubleTap", "mouse", "winV".
[[nodiscard]] std::string_view trigger_kind_name(TriggerKind kind);
// The kinds a settings key offers: all four for "shortcuts.openClipboard",
// the key combination alone for the others.
[[nodiscard]] std::vector<TriggerKind> trigger_kinds_for_key(std::string_view key);

// "preferences:shortcutsPage." and `key`, translated.
[[nodiscard]] std::string shortcuts_page_text(std::string_view key);
[[nodiscard]] std::string shortcuts_page_text_args(std::string_view key,
                                                   const std::vector<i18n::TranslationArg>& args);
// The label of a double-tap key: "Ctrl", "Shift", "Alt", "Off".
[[nodiscard]] std::string double_tap_option_text(core::settings::DoubleTapKey key);

// The accelerator of a global shortcut in the view's settings copy; empty
// for other keys.
[[nodiscard]] std::string preferences_shortcut_value(const Preferences& view, std::string_view key);
// Whether a kind is in use for `key`: the combination while its text is
// not blank, while the key is recorded or its recording's conflict waits,
// the double tap and the mouse button while not "disabled", Win+V while on.
[[nodiscard]] bool trigger_kind_active(const Preferences& view, std::string_view key,
                                       TriggerKind kind);
// The kinds the key offers that are not in use, in order.
[[nodiscard]] std::vector<TriggerKind> unset_trigger_kinds(const Preferences& view,
                                                           std::string_view key);
// Adds a trigger: the combination starts recording the key; a double tap
// starts on Ctrl, the mouse on the middle button, Win+V switches on.
void shortcut_add_trigger(Preferences& view, std::string_view key, TriggerKind kind);
// Removes a trigger: the double tap and the mouse button are "disabled",
// Win+V is off, and the combination of a global shortcut becomes the empty
// text (not its default).
void shortcut_trigger_remove(Preferences& view, std::string_view key, TriggerKind kind);

// Chips. A text chip knows the states 0 to 4 (Danger draws as Default);
// only shortcut_chip, which holds a shortcut's key caps, knows Danger. The
// plain chip is a text in the Default state.
[[nodiscard]] ui::ShortcutChip* shortcut_text_chip(const QString& text, ui::ShortcutChipState state,
                                                   QWidget* parent = nullptr);
[[nodiscard]] ui::ShortcutChip* shortcut_chip(const QString& key_caps, ui::ShortcutChipState state,
                                              QWidget* parent = nullptr);
[[nodiscard]] ui::ShortcutChip* shortcut_plain_chip(const QString& text, QWidget* parent = nullptr);

// An option of a drop-down: the value written and its label.
struct DropdownOption {
  std::string value;
  QString label;
};
// A drop-down with element id `id` showing the option whose value is
// `current` (an empty face when none is); choosing an option writes its
// value as a JSON text to `key`.
[[nodiscard]] ui::Select* setting_dropdown(Preferences& view, const QString& id, std::string key,
                                           const std::string& current,
                                           const std::vector<DropdownOption>& options,
                                           QWidget* parent = nullptr);
// Sets the options and the current value of a drop-down made above.
void setting_dropdown_update(ui::Select& select, const std::string& current,
                             const std::vector<DropdownOption>& options);

// The status line of a shortcut row, under its title and description in
// the small text and the danger colour: the status of the row's key (the
// quick-paste row shows its modifiers'), hidden while there is none. It
// follows the settings copy, the recording and the language.
void shortcut_status_row(SettingRow& row, Preferences& view);
// The key whose status a shortcut row shows.
[[nodiscard]] std::string_view status_key_of(std::string_view key);

}  // namespace sv::app::preferences::view::shortcuts
