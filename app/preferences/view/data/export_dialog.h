#pragma once

// The export dialog of the data page: one modal dialog that exports the
// history either as a backup (all records, the favourites or chosen groups;
// encrypted with a password or plain), which the backup import restores, or
// as readable Excel or Markdown files (readable_export_dialog.h). Its body
// only shows and changes its state; OK checks it (export_dialog_validate),
// and the export task (export_tasks.h) does the work.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/db/models.h"

class QLabel;

namespace sv::core::root {
class CoreRoot;
}

namespace sv::ui {
class Select;
class TextInput;
}  // namespace sv::ui

namespace sv::app::preferences::view {
class ChoiceGroup;
class Preferences;
}  // namespace sv::app::preferences::view

namespace sv::app::preferences::view::data {

class GroupChecklist;
class LabelledField;
class ReadableExportDialog;

enum class ExportKind : std::uint8_t { Backup = 0, Readable = 1 };
enum class ExportRange : std::uint8_t { All = 0, Favorites = 1, Groups = 2 };

class ExportDialog final : public QWidget {
  Q_OBJECT

 public:
  // Takes over the mode select, the password input and the readable part.
  ExportDialog(ExportKind kind, ui::Select* mode, ui::TextInput* password,
               ReadableExportDialog* readable, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<std::string>& selected_group_ids() const {
    return selected_group_ids_;
  }
  [[nodiscard]] const std::vector<core::db::ClipboardGroupRow>& groups() const { return groups_; }
  [[nodiscard]] ui::Select* mode() const { return mode_; }
  [[nodiscard]] ui::TextInput* password() const { return password_; }
  [[nodiscard]] ReadableExportDialog* readable() const { return readable_; }
  [[nodiscard]] ExportKind kind() const { return kind_; }
  [[nodiscard]] bool include_ungrouped() const { return include_ungrouped_; }
  [[nodiscard]] ExportRange range() const { return range_; }

  // The kind and range buttons: a change is stored and shown; choosing what
  // is in force does nothing.
  void export_kind_choose(ExportKind kind);
  void export_scope_choose(ExportRange range);
  void export_dialog_set_include_ungrouped(bool value);
  // Every entry of `id` goes; a checked id is appended once.
  void export_dialog_toggle_group(const std::string& id, bool checked);
  void export_dialog_set_groups(std::vector<core::db::ClipboardGroupRow> groups);
  // The widgets follow the state.
  void export_dialog_render();
  [[nodiscard]] int render_count() const { return render_count_; }

 private:
  void apply_look();

  std::vector<std::string> selected_group_ids_;
  std::vector<core::db::ClipboardGroupRow> groups_;
  ui::Select* mode_;
  ui::TextInput* password_;
  ReadableExportDialog* readable_;
  ExportKind kind_;
  bool include_ungrouped_ = false;
  ExportRange range_ = ExportRange::All;
  int render_count_ = 0;

  ChoiceGroup* kind_choice_;
  QLabel* hint_;
  QWidget* backup_body_;
  LabelledField* range_field_;
  ChoiceGroup* range_choice_;
  GroupChecklist* group_list_;
  LabelledField* mode_field_;
  LabelledField* password_field_;
  QLabel* password_hint_;
  QLabel* plain_warning_;
};

// The mode select's listener: the password field or the plain-backup
// warning follows the new mode.
void export_mode_changed(ExportDialog& dialog);

// The dialog's body as its frame shows it: scrolling once it would be
// taller than the window.
[[nodiscard]] std::unique_ptr<QWidget> export_dialog_body(ExportDialog* dialog);

// True unless the mode select's value is exactly "plain"; no value counts
// as encrypted.
[[nodiscard]] bool export_mode_encrypted(const ui::Select& mode);

// The dialog's OK: the first failing check shows its reason as an error
// toast on `window` and keeps the dialog open. The readable kind needs a
// non-empty preview (and the confirmation when sensitive records are in);
// a backup of the groups range needs a group or the ungrouped records; an
// encrypted backup needs a password of at least 8 characters, counted as
// Unicode scalar values of the text as typed.
[[nodiscard]] bool export_dialog_validate(const ExportDialog* dialog, QWidget* window);

// Lists the groups through the core into both parts of the dialog; a
// failure is logged and leaves them empty.
void export_groups_task(ExportDialog& dialog, const std::shared_ptr<core::root::CoreRoot>& core);

// Opens the dialog of `kind` on the preferences window and starts its
// export task; nothing without a core.
void open_export_dialog(ExportKind kind, Preferences& view);
// The data page's "backup.export" row: the backup kind.
void open_backup_export_dialog(Preferences& view);
// The demo dialogs "export" (the backup kind) and "export-readable".
void add_export_demo_openers(
    std::map<std::string, std::function<void(Preferences&)>, std::less<>>& openers);

}  // namespace sv::app::preferences::view::data
