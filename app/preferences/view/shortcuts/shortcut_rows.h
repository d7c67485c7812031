#pragma once

// The rows of the shortcut controls: the summary of a global shortcut on
// the shortcuts page (its triggers as chips and a chevron; the whole row,
// "shortcut-entry-" and the key, opens its detail page), the recording
// field of a shortcut, and the clipboard window's key editor across the
// row's width.

#include <QWidget>

#include "app/preferences/schema.h"
#include "app/preferences/shortcut_field.h"

namespace sv::app::preferences::view {
class Preferences;
class SettingRow;
}  // namespace sv::app::preferences::view

namespace sv::app::preferences::view::shortcuts {

// The widget of a Shortcut, ShortcutRecorder or PanelShortcuts row; none
// for other kinds.
[[nodiscard]] QWidget* shortcut_control_widget(const Control& control, Preferences& view,
                                               SettingRow& row);

// What the recording field asks of the page: a global shortcut's status
// and its key caps.
class PreferencesShortcutFieldContext final : public ShortcutFieldContext {
 public:
  explicit PreferencesShortcutFieldContext(const Preferences& view) : view_(view) {}
  [[nodiscard]] std::optional<QString> shortcut_in_use_message(std::string_view field,
                                                               std::string_view shortcut,
                                                               bool recording) const override;
  [[nodiscard]] QString shortcut_display_text(std::string_view shortcut) const override;

 private:
  const Preferences& view_;
};

}  // namespace sv::app::preferences::view::shortcuts
