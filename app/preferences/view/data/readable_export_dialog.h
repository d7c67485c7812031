#pragma once

// The readable kind of the export dialog: the options of an export to Excel
// or Markdown files for reading and sharing, and its preview, which counts
// the groups, records and files the export would write and the sensitive
// records it leaves out. The export dialog accepts OK only with a current,
// non-empty preview, so every option change throws the preview away; an
// answer is applied only while its generation is still the dialog's, so an
// older answer never overwrites a newer choice.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/models.h"
#include "core/error.h"
#include "core/readable_export/model.h"

class QLabel;

namespace sv::core::root {
class CoreRoot;
}

namespace sv::ui {
class Button;
class Checkbox;
class Select;
struct SelectOption;
}  // namespace sv::ui

namespace sv::app::preferences::view {
class ChoiceGroup;
}

namespace sv::app::preferences::view::data {

class CappedColumn;
class GroupChecklist;
class LabelledField;

class ReadableExportDialog final : public QWidget {
  Q_OBJECT

 public:
  // `format` is the format select the export dialog's opener made; the
  // dialog takes it over.
  ReadableExportDialog(std::shared_ptr<core::root::CoreRoot> core, ui::Select* format,
                       QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<core::db::ClipboardGroupRow>& groups() const { return groups_; }
  // None: every group; a list (maybe empty): only these.
  [[nodiscard]] const std::optional<std::vector<std::string>>& selected_group_ids() const {
    return selected_group_ids_;
  }
  [[nodiscard]] const std::optional<core::readable_export::ExportPreview>& preview() const {
    return preview_;
  }
  [[nodiscard]] ui::Select* format() const { return format_; }
  [[nodiscard]] std::uint64_t preview_generation() const { return preview_generation_; }
  [[nodiscard]] bool favorites_only() const { return favorites_only_; }
  [[nodiscard]] bool include_sensitive() const { return include_sensitive_; }
  [[nodiscard]] bool sensitive_confirmed() const { return sensitive_confirmed_; }
  [[nodiscard]] bool groups_loaded() const { return groups_loaded_; }
  [[nodiscard]] bool include_ungrouped() const { return include_ungrouped_; }
  [[nodiscard]] bool split_by_group() const { return split_by_group_; }
  [[nodiscard]] bool preview_failed() const { return preview_failed_; }

  // The request: "markdown" exactly when the format select says so, else
  // xlsx; the flags and the group ids as chosen. The sensitive confirmation
  // is not part of it.
  [[nodiscard]] core::readable_export::ExportOptions export_options() const;

  // A new generation: the preview and its failure are dropped.
  void invalidate_preview();
  void readable_export_set_favorites_only(bool value);
  void readable_export_set_split_by_group(bool value);
  // Clears the sensitive confirmation too.
  void readable_export_set_include_sensitive(bool value);
  // Keeps the preview.
  void readable_export_set_sensitive_confirmed(bool value);
  void readable_export_set_include_ungrouped(bool value);
  // Checking a group while every group is chosen chooses that one group.
  void readable_export_toggle_group(const std::string& id, bool checked);
  // All groups (no list) or selected groups (an empty list); choosing the
  // scope in force does nothing.
  void readable_export_choose_selected_groups(bool selected);
  void readable_export_set_groups(std::vector<core::db::ClipboardGroupRow> groups);
  // The "readable-preview" button: a new generation, then the core's
  // preview of the current options.
  void readable_export_request_preview();
  // An answer of `generation`: dropped when an option changed since;
  // otherwise the preview, or the failure with a warning.
  void readable_export_apply_preview(Result<core::readable_export::ExportPreview> result,
                                     std::uint64_t generation);
  // The widgets follow the state.
  void readable_export_render();
  // How many times the widgets followed the state.
  [[nodiscard]] int render_count() const { return render_count_; }

 private:
  void apply_look();

  std::shared_ptr<core::root::CoreRoot> core_;
  std::vector<core::db::ClipboardGroupRow> groups_;
  std::optional<std::vector<std::string>> selected_group_ids_;
  std::optional<core::readable_export::ExportPreview> preview_;
  ui::Select* format_;
  std::uint64_t preview_generation_ = 0;
  // The generation of the request still awaited, if any.
  std::optional<std::uint64_t> awaited_generation_;
  bool favorites_only_ = false;
  bool include_sensitive_ = false;
  bool sensitive_confirmed_ = false;
  bool groups_loaded_ = false;
  bool include_ungrouped_ = true;
  bool split_by_group_ = false;
  bool preview_failed_ = false;
  int render_count_ = 0;

  LabelledField* format_field_;
  ChoiceGroup* group_scope_;
  LabelledField* group_field_;
  GroupChecklist* group_list_;
  LabelledField* output_field_;
  ui::Checkbox* split_;
  LabelledField* range_field_;
  ui::Checkbox* favorites_;
  ui::Checkbox* sensitive_;
  ui::Checkbox* sensitive_confirm_;
  ui::Button* preview_button_;
  QLabel* retry_hint_;
  QWidget* preview_box_;
  QLabel* summary_;
  QLabel* excluded_;
  CappedColumn* preview_lines_;
  QLabel* empty_;
};

// The format select's options: "xlsx", then "markdown".
[[nodiscard]] std::vector<ui::SelectOption> readable_format_options();

// One entry of the preview as one line: its name, " · " and its count.
[[nodiscard]] QString export_preview_line(const core::readable_export::ExportGroupSummary& entry);

// The format select's listener: a new generation drops the preview.
void readable_format_changed(ReadableExportDialog& dialog);

// The confirm-sensitive checkbox's step: stores the state, redraws.
void readable_confirm_sensitive_set(ReadableExportDialog& dialog, bool checked);

// Runs the core's preview of `options` and hands the answer with
// `generation` to the dialog while it lives.
void readable_preview_task(core::readable_export::ExportOptions options,
                           const std::shared_ptr<core::root::CoreRoot>& core,
                           std::uint64_t generation, ReadableExportDialog& dialog);

}  // namespace sv::app::preferences::view::data
