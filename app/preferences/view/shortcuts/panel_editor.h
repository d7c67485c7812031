#pragma once

// The key editor of the clipboard window ("shortcuts.panel"): every action
// of the window in four groups (paste and copy, organize, navigate, window)
// in two columns, each with its key as a chip. A click on a chip records a
// new key; a changed key has a reset button; the keys of paste one of ten
// are chosen by a select of their two prefixes; the fixed keys show muted.
// Under the columns: the conflict dialog of a panel key, a hint and the
// link to the card click settings.

#include <QWidget>
#include <string_view>
#include <vector>

#include "core/settings/shortcuts.h"

class QLabel;

namespace sv::ui {
class Button;
}

namespace sv::app::preferences::view {
class Preferences;
class TitledGroupBox;
}  // namespace sv::app::preferences::view

namespace sv::app::preferences::view::shortcuts {

using core::settings::PanelShortcutAction;

class ShortcutConflictDialog;

// The groups of the editor and their actions, in order.
struct PanelKeyGroup {
  std::string_view name;  // "paste", "organize", "navigate", "window"
  std::vector<PanelShortcutAction> actions;
};
[[nodiscard]] const std::vector<PanelKeyGroup>& panel_key_groups();

class PanelBindingsEditor final : public QWidget {
  Q_OBJECT

 public:
  explicit PanelBindingsEditor(Preferences& view, QWidget* parent = nullptr);
  ~PanelBindingsEditor() override;

  // Follows the settings copy, the recording, the conflict, the language
  // and the theme.
  void refresh();

 private:
  struct Row;
  Preferences& view_;
  std::vector<Row> rows_;
  std::vector<TitledGroupBox*> groups_;
  ShortcutConflictDialog* conflict_;
  QLabel* hint_;
  ui::Button* card_click_;
};

[[nodiscard]] PanelBindingsEditor* panel_bindings_editor(Preferences& view,
                                                         QWidget* parent = nullptr);

// "Reset all": every entry of the panel map back to its default in one
// settings change; a pending conflict is dropped, a recording goes on.
void panel_bindings_reset_all(Preferences& view);
// The pasteNth select: the ten keys of `prefix`, unless another shortcut
// uses one of them (then the conflict is pending and nothing is written).
void set_paste_nth_prefix(Preferences& view, std::string_view prefix);

}  // namespace sv::app::preferences::view::shortcuts
