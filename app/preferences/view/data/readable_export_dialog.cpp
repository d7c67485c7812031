/*
 * Holds the options of the readable export and keeps the controls in step with them. A click
 * reaches a setter, which stores the new value; a change of an option also drops the preview
 * through invalidate_preview(), and readable_export_render() then writes the whole state back into
 * the controls. A preview is computed by a core task that carries the value of preview_generation_
 * at its start, and its answer counts only while that number is still current. apply_look() sets
 * the texts and colours and ends in a render, since part of the text is built there.
 */
#include "app/preferences/view/data/readable_export_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/choices.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/view_text.h"
#include "core/log/log.h"
#include "core/ops/readable_export.h"
#include "core/root/core_root.h"
#include "ui/button.h"
#include "ui/select.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::data {
namespace {

namespace rx = core::readable_export;

// Internal values of the two scope choices, used by the option list, the change callback and the
// render alike. They are not shown, so they stay the same in every language.
constexpr char kAllGroups[] = "all";
constexpr char kSelectedGroups[] = "selected";

// Built anew on each call so that the labels come in the current language. apply_look() passes on
// the labels alone, without their values, so their order has to stay that of the choices.
std::vector<ChoiceOption> group_scope_options() {
  return {
      {QString::fromLatin1(kAllGroups), tr_key("preferences:readableExport.allGroups")},
      {QString::fromLatin1(kSelectedGroups), tr_key("preferences:readableExport.selectedGroups")}};
}

// The callers below give no parent: the field or column the box is put into takes it over.
ui::Checkbox* option_checkbox(const char* id, QWidget* parent, ui::ToggleHandler on_click) {
  auto* box = new ui::Checkbox(QString::fromLatin1(id), parent);
  box->set_on_click(std::move(on_click));
  return box;
}

}  // namespace

ReadableExportDialog::ReadableExportDialog(std::shared_ptr<core::root::CoreRoot> core,
                                           ui::Select* format, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), format_(format) {
  setObjectName(QStringLiteral("readable-export"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.75F));

  format_->set_width_rems(12.0F);
  // The select was created by the caller; the field makes it its own child, so from here on it
  // lives and dies with this form.
  format_field_ = new LabelledField(format_, this);
  connect(format_, &ui::Select::value_activated, this, [this] { readable_format_changed(*this); });

  group_scope_ = choice_group("readable-groups", group_scope_options(), QString(), false,
                              [this](const QString& value) {
                                // Any value other than "selected" means all groups.
                                readable_export_choose_selected_groups(value == kSelectedGroups);
                              });
  group_list_ = new GroupChecklist(
      "readable-group-", QStringLiteral("readable-ungrouped"),
      [this](const std::string& id, bool checked) { readable_export_toggle_group(id, checked); },
      [this](bool value) { readable_export_set_include_ungrouped(value); });
  group_field_ =
      new LabelledField(widget_column({natural_width_row(group_scope_), group_list_}, 0.5F), this);

  split_ = option_checkbox("readable-split", nullptr,
                           [this](bool value) { readable_export_set_split_by_group(value); });
  output_field_ = new LabelledField(split_, this);

  favorites_ = option_checkbox("readable-favorites", nullptr,
                               [this](bool value) { readable_export_set_favorites_only(value); });
  sensitive_ = option_checkbox("readable-sensitive", nullptr, [this](bool value) {
    readable_export_set_include_sensitive(value);
  });
  sensitive_confirm_ = option_checkbox("readable-sensitive-confirm", nullptr, [this](bool value) {
    readable_confirm_sensitive_set(*this, value);
  });
  // The confirmation stands under the box it confirms.
  QWidget* confirm_row = natural_width_row(sensitive_confirm_);
  // Replaces the zero margins that natural_width_row() has set, which indents the confirmation by
  // 1.5 rem.
  confirm_row->layout()->setContentsMargins(px(1.5F), 0, 0, 0);
  range_field_ =
      new LabelledField(widget_column({favorites_, sensitive_, confirm_row}, 0.375F), this);

  auto* preview_row = new QWidget(this);
  auto* preview_line = new QHBoxLayout(preview_row);
  preview_line->setContentsMargins(0, 0, 0, 0);
  preview_line->setSpacing(px(0.75F));
  preview_button_ = new ui::Button(QStringLiteral("readable-preview"), {}, preview_row);
  preview_button_->set_size(ui::ButtonSize::Small);
  preview_button_->set_icon(ui::IconName::Eye);
  preview_button_->set_on_click([this] { readable_export_request_preview(); });
  retry_hint_ = wrapped_text(ui::TextSize::XSmall, preview_row);
  retry_hint_->setObjectName(QStringLiteral("readable-retry"));
  preview_line->addWidget(preview_button_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  // The hint gets all the width the button leaves, so a long text wraps beside the button.
  preview_line->addWidget(retry_hint_, 1, Qt::AlignVCenter);

  preview_box_ = new QWidget(this);
  preview_box_->setObjectName(QStringLiteral("readable-preview-result"));
  auto* preview_column = new QVBoxLayout(preview_box_);
  preview_column->setContentsMargins(0, 0, 0, 0);
  preview_column->setSpacing(px(0.25F));
  summary_ = wrapped_text(ui::TextSize::Small, preview_box_);
  summary_->setObjectName(QStringLiteral("readable-summary"));
  excluded_ = wrapped_text(ui::TextSize::XSmall, preview_box_);
  excluded_->setObjectName(QStringLiteral("readable-excluded"));
  // The list of groups scrolls on its own above 5.5 rem, so many groups do not push the rest of
  // the form away.
  preview_lines_ =
      new CappedColumn(QStringLiteral("readable-preview-lines"), 0.125F, 5.5F, preview_box_);
  empty_ = wrapped_text(ui::TextSize::Small, preview_box_);
  empty_->setObjectName(QStringLiteral("readable-empty"));
  preview_column->addWidget(summary_);
  preview_column->addWidget(excluded_);
  preview_column->addWidget(preview_lines_);
  preview_column->addWidget(empty_);

  // The order here is the order on screen. The casts give the list one element type, as the fields
  // and the plain widgets differ.
  for (QWidget* child : {static_cast<QWidget*>(format_field_), static_cast<QWidget*>(group_field_),
                         static_cast<QWidget*>(output_field_), static_cast<QWidget*>(range_field_),
                         preview_row, preview_box_}) {
    column->addWidget(child);
  }

  // Has to stay last: it runs apply_look() at once, and that reaches nearly every control created
  // above, also through the render at its end. This first run also hides the preview box and the
  // retry hint.
  follow_language_and_theme(this, [this] { apply_look(); });
}

// The format is read from the select itself, and anything but "markdown", including no selection,
// gives Xlsx. The other options come from members. In `group_ids` no list stands for all groups,
// while an empty list means that selected groups were asked for and none is ticked yet.
rx::ExportOptions ReadableExportDialog::export_options() const {
  const auto value = format_->selected_value();
  return {.format = value && *value == QLatin1String("markdown") ? rx::ExportFormat::Markdown
                                                                 : rx::ExportFormat::Xlsx,
          .favorites_only = favorites_only_,
          .group_ids = selected_group_ids_,
          .include_ungrouped = include_ungrouped_,
          .split_by_group = split_by_group_,
          .include_sensitive = include_sensitive_};
}

// Raising the generation makes a preview that is still running stale. awaited_generation_ keeps
// its old number on purpose: if 4 was awaited and the generation is now 5, the two differ, so the
// render takes the button out of its loading state and answer 4 is ignored when it comes.
void ReadableExportDialog::invalidate_preview() {
  ++preview_generation_;
  preview_.reset();
  preview_failed_ = false;
  readable_export_render();
}

void ReadableExportDialog::readable_export_set_favorites_only(bool value) {
  favorites_only_ = value;
  invalidate_preview();
}

void ReadableExportDialog::readable_export_set_split_by_group(bool value) {
  split_by_group_ = value;
  invalidate_preview();
}

// The confirmation is cleared on every change of this box, in both directions, so an earlier tick
// never carries over to a new decision.
void ReadableExportDialog::readable_export_set_include_sensitive(bool value) {
  include_sensitive_ = value;
  sensitive_confirmed_ = false;
  invalidate_preview();
}

// Only renders and keeps the preview, because the confirmation is not part of export_options() and
// changes nothing the preview has counted.
void ReadableExportDialog::readable_export_set_sensitive_confirmed(bool value) {
  sensitive_confirmed_ = value;
  readable_export_render();
}

void ReadableExportDialog::readable_export_set_include_ungrouped(bool value) {
  include_ungrouped_ = value;
  invalidate_preview();
}

// Ids are kept in the order they were ticked, each at most once. Unticking the last one leaves an
// empty list rather than none: from {a, b}, unticking both gives {}, and the form stays on
// "selected groups". A toggle that arrives while no list exists creates one.
void ReadableExportDialog::readable_export_toggle_group(const std::string& id, bool checked) {
  if (!selected_group_ids_) selected_group_ids_.emplace();
  auto& ids = *selected_group_ids_;
  if (checked) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  } else {
    std::erase(ids, id);
  }
  invalidate_preview();
}

void ReadableExportDialog::readable_export_choose_selected_groups(bool selected) {
  // Choosing the current scope again must not go further, or it would empty the ticked groups and
  // drop a valid preview.
  if (selected == selected_group_ids_.has_value()) return;
  if (selected) {
    selected_group_ids_.emplace();
  } else {
    // Going back to all groups forgets the ticked ids; a later return to "selected groups" starts
    // with none.
    selected_group_ids_.reset();
  }
  invalidate_preview();
}

// The checklist gets its boxes first, because the render then sets the state of each one. From the
// first call on the group boxes take clicks, an empty list of groups included. A preview already
// shown is kept.
void ReadableExportDialog::readable_export_set_groups(
    std::vector<core::db::ClipboardGroupRow> groups) {
  groups_ = std::move(groups);
  groups_loaded_ = true;
  group_list_->set_groups(groups_);
  readable_export_render();
}

void ReadableExportDialog::readable_export_request_preview() {
  if (!core_) return;
  const rx::ExportOptions options = export_options();
  invalidate_preview();
  // Has to come after invalidate_preview(), which raises the number: going from 4 to 5, the
  // awaited one must be 5. That call also rendered before this mark was set, so the second render
  // below is what puts the button into its loading state.
  awaited_generation_ = preview_generation_;
  readable_export_render();
  readable_preview_task(options, core_, preview_generation_, *this);
}

void ReadableExportDialog::readable_export_apply_preview(Result<rx::ExportPreview> result,
                                                         std::uint64_t generation) {
  // An answer to options that have changed since, or to an earlier press of the button, is dropped
  // here. It leaves the awaited number alone, so a newer request keeps its loading state.
  if (generation != preview_generation_) return;
  awaited_generation_.reset();
  if (!result) {
    preview_failed_ = true;
    core::log::warn(kViewTarget, "readable export preview failed: {}", result.error().full());
  } else {
    preview_ = std::move(*result);
  }
  readable_export_render();
  // Comes after the render, which has just made the target visible: the result after a success,
  // the retry hint after a failure.
  scroll_into_view(preview_ ? preview_box_ : retry_hint_);
}

// Goes one way, from the members to the controls, and reads nothing back. It may run at any time,
// so each part is set from scratch, whatever was shown before.
void ReadableExportDialog::readable_export_render() {
  ++render_count_;
  const bool selected = selected_group_ids_.has_value();
  group_scope_->set_selected(QString::fromLatin1(selected ? kSelectedGroups : kAllGroups));
  group_list_->setVisible(selected);
  // A named empty list gives both branches below the same kind of operand, so show_state() views
  // an existing list and no copy is made.
  static const std::vector<std::string> kNone;
  group_list_->show_state(selected ? *selected_group_ids_ : kNone, include_ungrouped_,
                          groups_loaded_);
  split_->set_checked(split_by_group_);
  favorites_->set_checked(favorites_only_);
  sensitive_->set_checked(include_sensitive_);
  sensitive_confirm_->setVisible(include_sensitive_);
  sensitive_confirm_->set_checked(sensitive_confirmed_);
  // True only while the latest request is unanswered. An empty awaited_generation_ equals no
  // number.
  preview_button_->set_loading(awaited_generation_ == preview_generation_);
  retry_hint_->setVisible(preview_failed_);

  preview_box_->setVisible(preview_.has_value());
  // The old lines are deleted on each render and built again below. findChildren() returns a list
  // of its own, so deleting while looping does not disturb it.
  for (QLabel* line :
       preview_lines_->findChildren<QLabel*>(QStringLiteral("readable-preview-line"))) {
    delete line;
  }
  // Measured here too, because the early return below would otherwise leave the column at the
  // height of the deleted lines.
  preview_lines_->fit();
  if (!preview_) return;
  // Each count in its own singular or plural form.
  const auto counted = [](std::string_view what, std::uint64_t count) {
    // The word completes the key: "Groups" looks up "preferences:readableExport.summaryGroups".
    // Three such phrases then fill the one summary sentence, each with its own plural.
    return i18n::i18n_text_count("preferences:readableExport.summary" + std::string(what),
                                 static_cast<std::int64_t>(count));
  };
  summary_->setText(qs(i18n::i18n_text_args(
      "preferences:readableExport.summary",
      std::vector<i18n::TranslationArg>{{"groups", counted("Groups", preview_->groups.size())},
                                        {"items", counted("Records", preview_->rows)},
                                        {"files", counted("Files", preview_->files)}})));
  excluded_->setText(
      qs(i18n::i18n_text_count("preferences:readableExport.excluded",
                               static_cast<std::int64_t>(preview_->sensitive_skipped))));
  const ui::Palette& palette = ui::theme_palette();
  for (const auto& entry : preview_->groups) {
    QLabel* line = wrapped_text(ui::TextSize::Small, nullptr);
    line->setObjectName(QStringLiteral("readable-preview-line"));
    line->setText(export_preview_line(entry));
    // The colour is set on each new line, and apply_look() renders after a theme change, so the
    // lines follow the theme without being kept in a member.
    set_color(line, QPalette::WindowText, palette.secondary);
    // Adding the line gives it a parent inside preview_lines_; that is how findChildren() above
    // finds it on the next render.
    preview_lines_->rows()->addWidget(line);
  }
  preview_lines_->fit();
  empty_->setVisible(preview_->rows == 0);
}

void ReadableExportDialog::apply_look() {
  // The options carry translated labels, so the whole list is set again after a change of
  // language.
  format_->set_options(readable_format_options());
  format_field_->caption()->setText(tr_key("preferences:readableExport.format"));
  // The caption is a separate label, so the select gets the same text as its accessible name.
  format_->set_accessible_label(format_field_->caption()->text());
  group_field_->caption()->setText(tr_key("preferences:readableExport.groups"));
  std::vector<QString> labels;
  for (const ChoiceOption& option : group_scope_options()) labels.push_back(option.label);
  group_scope_->set_labels(labels);
  group_list_->retranslate(tr_key("preferences:readableExport.ungrouped"));
  output_field_->caption()->setText(tr_key("preferences:readableExport.output"));
  split_->set_label(tr_key("preferences:readableExport.split"));
  range_field_->caption()->setText(tr_key("preferences:readableExport.range"));
  favorites_->set_label(tr_key("preferences:readableExport.favorites"));
  sensitive_->set_label(tr_key("preferences:readableExport.includeSensitive"));
  sensitive_confirm_->set_label(tr_key("preferences:readableExport.confirmSensitive"));
  preview_button_->set_label(tr_key("preferences:readableExport.preview"));
  retry_hint_->setText(tr_key("preferences:readableExport.retryPreview"));
  empty_->setText(tr_key("preferences:readableExport.empty"));

  const ui::Palette& palette = ui::theme_palette();
  for (LabelledField* field : {format_field_, group_field_, output_field_, range_field_}) {
    field->apply_look();
  }
  set_color(retry_hint_, QPalette::WindowText, palette.warning);
  set_color(summary_, QPalette::WindowText, palette.text);
  set_color(excluded_, QPalette::WindowText, palette.tertiary);
  set_color(empty_, QPalette::WindowText, palette.secondary);
  // The summary, the excluded count and the preview lines get their text only in the render, so
  // without this call they would keep the former language.
  readable_export_render();
}

// export_options() compares the selected value with "markdown", so that value must be the same in
// both places; the labels are free to change.
std::vector<ui::SelectOption> readable_format_options() {
  return {{QStringLiteral("xlsx"), tr_key("preferences:readableExport.formatXlsx")},
          {QStringLiteral("markdown"), tr_key("preferences:readableExport.formatMarkdown")}};
}

// A group named "Work" with 12 records gives "Work · 12".
QString export_preview_line(const rx::ExportGroupSummary& entry) {
  return qs(entry.name) + QStringLiteral(" · ") + QString::number(entry.count);
}

// There is no new value to store, since export_options() asks the select for the format; only the
// preview has to go.
void readable_format_changed(ReadableExportDialog& dialog) { dialog.invalidate_preview(); }

void readable_confirm_sensitive_set(ReadableExportDialog& dialog, bool checked) {
  dialog.readable_export_set_sensitive_confirmed(checked);
}

void readable_preview_task(rx::ExportOptions options,
                           const std::shared_ptr<core::root::CoreRoot>& core,
                           std::uint64_t generation, ReadableExportDialog& dialog) {
  // The answer comes after this function has returned, when the form may be gone, so the callback
  // holds a guarded pointer. The generation goes along by value and stays the number of this
  // request, however often the form raises its own.
  const QPointer<ReadableExportDialog> form(&dialog);
  // The generation decides which answer counts; none is dropped here.
  bridge::UiTask::start(core->runtime, &dialog,
                        core::ops::preview_readable_export(core, std::move(options)),
                        [form, generation](Result<rx::ExportPreview> preview) {
                          if (form)
                            form->readable_export_apply_preview(std::move(preview), generation);
                        });
}

}  // namespace sv::app::preferences::view::data
