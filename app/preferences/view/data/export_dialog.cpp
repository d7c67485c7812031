/*
 * Keeps the export dialog's state and its widgets in step, checks the state when OK is pressed,
 * and passes the accepted choice on to the export task. The setters store a value and then call
 * export_dialog_render, which writes the stored state into the widgets; the mode and the password
 * have no copy here and are read from their inputs. open_export_dialog builds the inputs, starts
 * the group listing, whose answer arrives through guarded pointers, and opens the frame. Its OK
 * handler validates first and only then reads the choice into a slot shared with the task.
 */
#include "app/preferences/view/data/export_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/choices.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/data/export_tasks.h"
#include "app/preferences/view/data/readable_export_dialog.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/view_text.h"
#include "core/log/log.h"
#include "core/ops/groups.h"
#include "core/root/core_root.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::data {
namespace {

// Compared with a count of code points, neither bytes nor UTF-16 units.
constexpr std::size_t kMinPasswordLength = 8;

// The ids must stay equal to the strings that the constructor's callback compares and that
// export_dialog_render selects. The labels are translated on each call, so apply_look calls this
// again to get them in the current language.
std::vector<ChoiceOption> kind_options() {
  return {{QStringLiteral("backup"), tr_key("preferences:backup.export.kindBackup")},
          {QStringLiteral("readable"), tr_key("preferences:backup.export.kindReadable")}};
}

// "groups" and "favorites" are matched by name in the constructor's callback; any other id there
// means all records, so a new range needs its own test in that callback and in
// export_dialog_render.
std::vector<ChoiceOption> range_options() {
  return {{QStringLiteral("all"), tr_key("preferences:readableExport.allRecords")},
          {QStringLiteral("favorites"), tr_key("preferences:readableExport.favorites")},
          {QStringLiteral("groups"), tr_key("preferences:readableExport.selectedGroups")}};
}

// "plain" is the one value export_mode_encrypted looks for. Renaming it here alone would make
// every backup count as encrypted.
std::vector<ui::SelectOption> mode_options() {
  return {{QStringLiteral("encrypted"), tr_key("preferences:backup.export.modeEncrypted")},
          {QStringLiteral("plain"), tr_key("preferences:backup.export.modePlain")}};
}

// Keeps the order of the options, because a bare label no longer carries the id it belongs to.
std::vector<QString> labels_of(const std::vector<ChoiceOption>& options) {
  std::vector<QString> labels;
  for (const ChoiceOption& option : options) labels.push_back(option.label);
  return labels;
}

// The translated reason of a failed check, if any.
std::optional<std::string_view> refusal(const ExportDialog& dialog) {
  // The readable kind is settled inside this branch, so a leftover range or password of the backup
  // part cannot refuse it. The returned views point at string literals and stay valid after the
  // dialog is gone.
  if (dialog.kind() == ExportKind::Readable) {
    const ReadableExportDialog& readable = *dialog.readable();
    const auto& preview = readable.preview();
    // One reason covers three cases: no preview, a preview of 0 rows, and sensitive records
    // included but not confirmed. A preview of 3 rows is therefore still refused while the
    // confirmation is missing.
    if (!preview || preview->rows == 0 ||
        (readable.include_sensitive() && !readable.sensitive_confirmed())) {
      return "preferences:readableExport.previewRequired";
    }
    return std::nullopt;
  }
  // Comes before the password check, so a dialog that fails both reports the groups. The stored
  // selection counts only while the range is Groups.
  if (dialog.range() == ExportRange::Groups && dialog.selected_group_ids().empty() &&
      !dialog.include_ungrouped()) {
    return "preferences:readableExport.noGroups";
  }
  if (export_mode_encrypted(*dialog.mode())) {
    // toUcs4 joins surrogate pairs: four emoji are eight UTF-16 units but give 4 here and are
    // refused. Nothing is trimmed, so eight blanks give 8 and pass.
    const auto length = static_cast<std::size_t>(dialog.password()->text().toUcs4().size());
    // Zero is also below the minimum, so it has to be tested first to get its own message.
    if (length == 0) return "preferences:backup.export.passwordRequired";
    if (length < kMinPasswordLength) return "preferences:backup.export.passwordMin";
  }
  return std::nullopt;
}

}  // namespace

ExportDialog::ExportDialog(ExportKind kind, ui::Select* mode, ui::TextInput* password,
                           ReadableExportDialog* readable, QWidget* parent)
    : QWidget(parent), mode_(mode), password_(password), readable_(readable), kind_(kind) {
  setObjectName(QStringLiteral("export-dialog"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(px(1.0F));

  // The callback decides by id, not by position, and anything but "readable" means a backup.
  kind_choice_ =
      choice_group("export-kind", kind_options(), QString(), false, [this](const QString& value) {
        export_kind_choose(value == QLatin1String("readable") ? ExportKind::Readable
                                                              : ExportKind::Backup);
      });
  hint_ = wrapped_text(ui::TextSize::XSmall, nullptr);
  hint_->setObjectName(QStringLiteral("export-kind-hint"));
  root->addWidget(widget_column({natural_width_row(kind_choice_), hint_}, 0.5F));

  readable_->setParent(this);
  root->addWidget(readable_);

  range_choice_ =
      choice_group("backup-range", range_options(), QString(), false, [this](const QString& value) {
        export_scope_choose(value == QLatin1String("groups")      ? ExportRange::Groups
                            : value == QLatin1String("favorites") ? ExportRange::Favorites
                                                                  : ExportRange::All);
      });
  // The checklist only reports clicks; the selection lives in this dialog. A click goes through
  // the callback to the setter, which renders, and show_state then writes the stored selection
  // back to the boxes.
  group_list_ = new GroupChecklist(
      "backup-group-", QStringLiteral("backup-ungrouped"),
      [this](const std::string& id, bool checked) { export_dialog_toggle_group(id, checked); },
      [this](bool value) { export_dialog_set_include_ungrouped(value); });
  range_field_ =
      new LabelledField(widget_column({natural_width_row(range_choice_), group_list_}, 0.5F));

  // As wide as its longest choice, "Encrypted backup (Recommended)".
  mode_->setMinimumWidth(px(16.0F));
  mode_field_ = new LabelledField(natural_width_row(mode_));
  // The select itself holds the mode, so the listener has nothing to store and only renders.
  connect(mode_, &ui::Select::value_activated, this, [this] { export_mode_changed(*this); });

  password_->set_masked(true);
  password_hint_ = wrapped_text(ui::TextSize::XSmall, nullptr);
  password_hint_->setObjectName(QStringLiteral("backup-password-hint"));
  password_field_ = new LabelledField(widget_column({password_, password_hint_}, 0.375F));

  plain_warning_ = wrapped_text(ui::TextSize::XSmall, nullptr);
  plain_warning_->setObjectName(QStringLiteral("backup-plain-warning"));

  // The four backup fields share one container, so export_dialog_render switches between the two
  // kinds with a single call for each.
  backup_body_ = widget_column({range_field_, mode_field_, password_field_, plain_warning_}, 1.0F);
  backup_body_->setObjectName(QStringLiteral("backup-export"));
  backup_body_->layout()->setContentsMargins(0, 0, 0, px(0.25F));
  root->addWidget(backup_body_);

  // Stays last: apply_look, and the render it ends with, use all the child widgets created above.
  follow_language_and_theme(this, [this] { apply_look(); });
}

void ExportDialog::export_kind_choose(ExportKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  export_dialog_render();
}

// Leaves the selected groups and the ungrouped flag alone, so coming back to the groups range
// shows the earlier choice.
void ExportDialog::export_scope_choose(ExportRange range) {
  if (range == range_) return;
  range_ = range;
  export_dialog_render();
}

// Unlike the kind and the range, an unchanged value is not filtered out and renders again.
void ExportDialog::export_dialog_set_include_ungrouped(bool value) {
  include_ungrouped_ = value;
  export_dialog_render();
}

void ExportDialog::export_dialog_toggle_group(const std::string& id, bool checked) {
  // Removing first makes a repeated check harmless, though it moves the id to the end: checking g1
  // in {g1, g2} gives {g2, g1}.
  std::erase(selected_group_ids_, id);
  if (checked) selected_group_ids_.push_back(id);
  export_dialog_render();
}

// Only the list of groups is replaced, not the selected ids. The render afterwards applies the
// stored selection to the new rows.
void ExportDialog::export_dialog_set_groups(std::vector<core::db::ClipboardGroupRow> groups) {
  groups_ = std::move(groups);
  group_list_->set_groups(groups_);
  export_dialog_render();
}

void ExportDialog::export_dialog_render() {
  // Lets a caller see whether a choice caused a redraw; choosing the kind in force must leave it
  // unchanged.
  ++render_count_;
  const bool readable = kind_ == ExportKind::Readable;
  kind_choice_->set_selected(readable ? QStringLiteral("readable") : QStringLiteral("backup"));
  // The kind outranks the range: a readable export with the favorites range stored still shows the
  // notBackup hint. For a backup, every range but All gets the partial hint.
  hint_->setText(tr_key(readable                     ? "preferences:readableExport.notBackup"
                        : range_ != ExportRange::All ? "preferences:backup.export.partialHint"
                                                     : "preferences:backup.export.kindBackupHint"));
  readable_->setVisible(readable);
  backup_body_->setVisible(!readable);
  range_choice_->set_selected(range_ == ExportRange::Groups      ? QStringLiteral("groups")
                              : range_ == ExportRange::Favorites ? QStringLiteral("favorites")
                                                                 : QStringLiteral("all"));
  group_list_->setVisible(range_ == ExportRange::Groups);
  group_list_->show_state(selected_group_ids_, include_ungrouped_, true);
  // Read from the select on each render. The two calls below use opposite values, so one of the
  // password field and the warning is hidden; hiding the field does not clear the typed password.
  const bool encrypted = export_mode_encrypted(*mode_);
  password_field_->setVisible(encrypted);
  plain_warning_->setVisible(!encrypted);
}

void ExportDialog::apply_look() {
  kind_choice_->set_labels(labels_of(kind_options()));
  range_choice_->set_labels(labels_of(range_options()));
  group_list_->retranslate(tr_key("preferences:readableExport.ungrouped"));
  range_field_->caption()->setText(tr_key("preferences:backup.export.scope"));
  mode_->set_options(mode_options());
  mode_field_->caption()->setText(tr_key("preferences:backup.export.mode"));
  // Reads the caption set just above, so the order matters; the password's accessible name below
  // depends on its caption in the same way.
  mode_->set_accessible_label(mode_field_->caption()->text());
  password_field_->caption()->setText(tr_key("preferences:backup.export.password"));
  password_->set_placeholder(tr_key("preferences:backup.export.passwordMin"));
  password_->setAccessibleName(password_field_->caption()->text());
  password_hint_->setText(tr_key("preferences:backup.export.encryptedHint"));
  plain_warning_->setText(tr_key("preferences:backup.export.plainWarning"));

  const ui::Palette& palette = ui::theme_palette();
  for (LabelledField* field : {range_field_, mode_field_, password_field_}) field->apply_look();
  set_color(hint_, QPalette::WindowText, palette.secondary);
  set_color(password_hint_, QPalette::WindowText, palette.secondary);
  set_color(plain_warning_, QPalette::WindowText, palette.warning);
  // The hint's text depends on the kind and the range and is set only while rendering, so a
  // language change needs this call too.
  export_dialog_render();
}

void export_mode_changed(ExportDialog& dialog) { dialog.export_dialog_render(); }

std::unique_ptr<QWidget> export_dialog_body(ExportDialog* dialog) {
  return std::make_unique<ScrollingDialogBody>(dialog);
}

bool export_mode_encrypted(const ui::Select& mode) {
  const auto value = mode.selected_value();
  // A missing or unknown value falls on the encrypted side, so the password check is skipped only
  // after an explicit choice of plain.
  return !value || *value != QLatin1String("plain");
}

bool export_dialog_validate(const ExportDialog* dialog, QWidget* window) {
  // A dialog that is already gone is refused without a toast, as there is no state to give a
  // reason for.
  if (dialog == nullptr) return false;
  const auto reason = refusal(*dialog);
  if (!reason) return true;
  ui::overlays(ui::Toast(ui::ToastKind::Error, tr_key(*reason)), window);
  return false;
}

void export_groups_task(ExportDialog& dialog, const std::shared_ptr<core::root::CoreRoot>& core) {
  // The answer may come after the dialog has closed. Each part has its own guard, which turns null
  // when that widget is destroyed.
  const QPointer<ExportDialog> backup(&dialog);
  const QPointer<ReadableExportDialog> readable(dialog.readable());
  bridge::UiTask::start(
      core->runtime, &dialog, core::ops::ops_list_groups_task(core),
      [backup, readable](Result<std::vector<core::db::ClipboardGroupRow>> groups) {
        if (!groups) {
          core::log::warn(kViewTarget, "load readable export groups failed: {}",
                          groups.error().full());
          return;
        }
        // The backup part gets a copy because the readable part still needs the rows; the call
        // that moves them must stay second.
        if (backup) backup->export_dialog_set_groups(*groups);
        if (readable) readable->readable_export_set_groups(std::move(*groups));
      });
}

void open_export_dialog(ExportKind kind, Preferences& view) {
  const std::shared_ptr<core::root::CoreRoot> core = view.core();
  if (!core) return;
  auto* mode =
      new ui::Select(QStringLiteral("backup-mode"), mode_options(), QStringLiteral("encrypted"));
  auto* password = new ui::TextInput(QStringLiteral("backup-password"));
  auto* format = new ui::Select(QStringLiteral("readable-format"), readable_format_options(),
                                QStringLiteral("xlsx"));
  auto* readable = new ReadableExportDialog(core, format);
  auto* dialog = new ExportDialog(kind, mode, password, readable);
  export_groups_task(*dialog, core);

  QWidget* window = view.window();
  // The body owns the dialog once the request is built, so the OK handler holds guards instead of
  // raw pointers.
  const QPointer<ExportDialog> guarded(dialog);
  const QPointer<QWidget> host(window);
  // Shared by the OK handler and the export task. It stays empty unless OK passes validation,
  // which is how a cancelled dialog leaves no choice behind.
  auto chosen = std::make_shared<std::optional<ExportChoice>>();
  ui::DialogRequest request;
  request.title = tr_key("preferences:backup.export.dialogTitle");
  request.ok_label = tr_key("preferences:readableExport.export");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = export_dialog_body(dialog);
  // The choices are read as OK accepts them: the body goes with the dialog.
  request.on_ok = [guarded, host, chosen] {
    // Returning false keeps the dialog open and leaves the slot untouched.
    if (!export_dialog_validate(guarded.data(), host.data())) return false;
    *chosen = read_export_choice(guarded.data());
    return true;
  };
  export_dialog_task(ui::open_dialog(window, std::move(request)), window, chosen, core);
}

void open_backup_export_dialog(Preferences& view) { open_export_dialog(ExportKind::Backup, view); }

void add_export_demo_openers(
    std::map<std::string, std::function<void(Preferences&)>, std::less<>>& openers) {
  openers["export"] = open_backup_export_dialog;
  // Wrapped in a lambda because an opener receives only the view, while the kind has to be fixed
  // here.
  openers["export-readable"] = [](Preferences& view) {
    open_export_dialog(ExportKind::Readable, view);
  };
}

}  // namespace sv::app::preferences::view::data
