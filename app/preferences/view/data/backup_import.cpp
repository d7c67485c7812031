/*
 * Takes a history backup from the file picker to the finished import. The chosen file is probed
 * first, then a dialog asks for the password, the strategy and the settings flag, and only an
 * accepted answer starts the import on the core's runtime, whose result ends in the log and a
 * toast. The choices travel in a shared optional that the OK handler fills and the answer handler
 * empties. Widgets are held through guarded pointers across the asynchronous steps, so a closed
 * window costs the toast but not the import.
 */
#include "app/preferences/view/data/backup_import.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/i18n/core_messages.h"
#include "app/i18n/i18n.h"
#include "app/preferences/schema.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/view_text.h"
#include "core/backup/container.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/ops/backup.h"
#include "core/root/core_root.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::data {
namespace {

namespace fs = std::filesystem;

// The ids are fixed values that read_backup_import compares; only the labels are translated, which
// is why the list is built again when the language changes.
std::vector<ui::SelectOption> strategy_options() {
  return {{QStringLiteral("merge"), tr_key("preferences:backup.import.strategyMerge")},
          {QStringLiteral("overwrite"), tr_key("preferences:backup.import.strategyOverwrite")}};
}

std::string import_error_text(const std::string& message) {
  return i18n::error_text("commands:labels.importBackup", message);
}

// The window may have been closed while the import ran; the toast is then dropped, and the log
// line of the caller remains.
void show_toast(const QPointer<QWidget>& window, ui::ToastKind kind, const std::string& text) {
  if (window) ui::overlays(ui::Toast(kind, qs(text)), window.data());
}

// Ends in one message per import through its early returns: an error, a warning when an overwrite
// left settings at their defaults, a plain success for a full overwrite, or the counts of a merge.
// The log gets the full error, the user the shorter message.
void report_import(const QPointer<QWidget>& window, Result<core::ops::BackupImportResult> done) {
  if (!done) {
    core::log::warn(kViewTarget, "history backup import failed: {}", done.error().full());
    show_toast(window, ui::ToastKind::Error, import_error_text(done.error().message()));
    return;
  }
  core::log::info(kViewTarget, "history backup imported: {} items, {} skipped, restart_required={}",
                  done->imported, done->skipped, done->restart_required);
  if (done->overwritten && !done->settings_fallback_keys.empty()) {
    // The log keeps the places; the user reads the settings' names.
    std::string places;
    // The separator goes in front of every key but the first, so two keys a and b give "a, b".
    for (const std::string& key : done->settings_fallback_keys) {
      places += (places.empty() ? "" : ", ") + key;
    }
    core::log::info(kViewTarget, "backup settings kept their defaults: {}", places);
    const std::string separator = i18n::i18n_text("commands:messages.backupSettingsSeparator");
    std::string names;
    for (const std::string& label : setting_labels(done->settings_fallback_keys)) {
      names += (names.empty() ? "" : separator) + label;
    }
    const std::vector<i18n::TranslationArg> args{{"settings", names}};
    show_toast(window, ui::ToastKind::Warning,
               i18n::i18n_text_args("commands:messages.backupOverwriteSettingsFellBack", args));
    return;
  }
  if (done->overwritten) {
    show_toast(window, ui::ToastKind::Success,
               i18n::i18n_text("commands:messages.backupOverwriteImported"));
    return;
  }
  // The sentence holds two counts, and each needs its own plural form. Both are therefore
  // translated separately and then put into the sentence as finished texts.
  const auto counted = [](std::string_view key, std::uint64_t count) {
    return i18n::i18n_text_count(key, static_cast<std::int64_t>(count));
  };
  const std::vector<i18n::TranslationArg> args{
      {"imported", counted("commands:messages.backupImportedItems", done->imported)},
      {"skipped", counted("commands:messages.backupSkippedDuplicates", done->skipped)}};
  show_toast(window, ui::ToastKind::Success,
             i18n::i18n_text_args("commands:messages.backupImported", args));
}

}  // namespace

// The strategy label and the select start without a parent; adding them to the layout of
// strategy_row gives them one, and with it an owner.
BackupImportBody::BackupImportBody(bool plain, QWidget* parent)
    : QWidget(parent),
      plain_(plain),
      kind_line_(wrapped_text(ui::TextSize::Small, this)),
      password_(new ui::TextInput(QStringLiteral("backup-import-password"), this)),
      strategy_label_(wrapped_text(ui::TextSize::Small, nullptr)),
      strategy_(new ui::Select(QStringLiteral("backup-import-strategy"), strategy_options(),
                               QStringLiteral("merge"))),
      settings_box_(new ui::Checkbox(QStringLiteral("backup-import-settings"), this)) {
  setObjectName(QStringLiteral("backup-import"));
  kind_line_->setObjectName(QStringLiteral("backup-import-kind"));
  password_->set_masked(true);
  strategy_->set_width_rems(16.0F);
  strategy_label_->setWordWrap(false);
  // The flag behind import_settings_ is the value that counts, so the box starts from it instead
  // of setting a default of its own.
  settings_box_->set_checked(*import_settings_);
  settings_box_->set_on_click([this](bool checked) { import_settings_toggle(*this, checked); });

  auto* strategy_row = new QWidget(this);
  auto* line = new QHBoxLayout(strategy_row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(0.75F));
  line->addWidget(strategy_label_);
  line->addWidget(strategy_);
  line->addStretch(1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.5F));
  column->addWidget(kind_line_);
  column->addWidget(password_);
  column->addWidget(strategy_row);
  column->addWidget(settings_box_);

  // Comes last because apply_look touches all the widgets made above. The constructor sets no
  // visible text itself, apart from the select's first options.
  follow_language_and_theme(this, [this] { apply_look(); });
}

void BackupImportBody::apply_look() {
  kind_line_->setText(tr_key(plain_ ? "preferences:backup.import.typePlain"
                                    : "preferences:backup.import.typeEncrypted"));
  password_->set_placeholder(tr_key("preferences:backup.import.password"));
  password_->setAccessibleName(tr_key("preferences:backup.import.password"));
  strategy_label_->setText(tr_key("preferences:backup.import.strategy"));
  strategy_->set_options(strategy_options());
  // Reads the label's text back, so it has to follow the line that translates the label.
  strategy_->set_accessible_label(strategy_label_->text());
  settings_box_->set_label(tr_key("preferences:backup.import.importSettings"));
  set_color(kind_line_, QPalette::WindowText, ui::theme_palette().text);
  set_color(strategy_label_, QPalette::WindowText, ui::theme_palette().secondary);
}

std::unique_ptr<BackupImportBody> backup_import_body(bool plain) {
  return std::make_unique<BackupImportBody>(plain);
}

// Changes the flag and the box together, since read_backup_import reads the flag and not the box:
// setting only the box would show one choice and import with another.
void import_settings_toggle(BackupImportBody& body, bool checked) {
  *body.import_settings() = checked;
  body.settings_box()->set_checked(checked);
}

// Without a body there is no choice, and backup_import_task then starts nothing, just as after a
// cancel.
std::optional<BackupImportChoice> read_backup_import(const BackupImportBody* body) {
  if (body == nullptr) return std::nullopt;
  BackupImportChoice choice;
  // An empty field leaves the password unset instead of passing on an empty one.
  if (const QString typed = body->password_input()->text(); !typed.isEmpty()) {
    choice.password = typed.toStdString();
  }
  const auto strategy = body->strategy_select()->selected_value();
  // With nothing selected the import merges; only an explicit "overwrite" replaces.
  choice.overwrite = strategy && *strategy == QLatin1String("overwrite");
  choice.import_settings = *body->import_settings();
  return choice;
}

void backup_import_dialog(const fs::path& path, QWidget* window,
                          const std::shared_ptr<core::root::CoreRoot>& core) {
  // The container is read before any dialog opens, so an invalid file is reported at once. The
  // check for a core comes after it, which means that the error is shown even without one.
  const auto mode = core::backup::read_backup_container(path);
  if (!mode) {
    core::log::warn(kViewTarget, "invalid backup file: {}: {}", core::fs::path_utf8(path),
                    mode.error().full());
    show_toast(window, ui::ToastKind::Error, import_error_text(mode.error().full()));
    return;
  }
  if (!core) return;
  std::unique_ptr<BackupImportBody> body =
      backup_import_body(*mode == core::backup::BackupMode::Plain);
  // Taken before the body moves into the request: from then on the dialog owns it, and this
  // pointer turns null when the body is destroyed.
  const QPointer<BackupImportBody> guarded(body.get());
  // Shared between the OK handler, which fills it, and the answer handler, which runs later and
  // must not depend on the body still existing.
  auto choice = std::make_shared<std::optional<BackupImportChoice>>();
  ui::DialogRequest request;
  request.title = tr_key("preferences:backup.import.title");
  request.ok_label = tr_key("preferences:backup.import.ok");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::move(body);
  // The choices are read as OK accepts them: the body goes with the dialog.
  request.on_ok = [guarded, choice] {
    *choice = read_backup_import(guarded.data());
    return true;
  };
  auto answer = ui::open_dialog(window, std::move(request));
  // Only an encrypted backup needs the password.
  if (guarded && !guarded->plain()) guarded->password_input()->setFocus(Qt::OtherFocusReason);
  backup_import_task(path, std::move(answer), std::move(choice), core, window);
}

void backup_import_task(fs::path path, ui::OneShot<bool>::Receiver answer,
                        std::shared_ptr<std::optional<BackupImportChoice>> choice,
                        std::shared_ptr<core::root::CoreRoot> core, QWidget* window) {
  const QPointer<QWidget> host(window);
  // The application is the context, not the window, so the answer is handled even when the window
  // has gone. The lambda is mutable because it moves the path and the password out of its
  // captures.
  answer.then(QCoreApplication::instance(), [path = std::move(path), choice = std::move(choice),
                                             core = std::move(core),
                                             host](std::optional<bool> ok) mutable {
    // No answer at all counts as a refusal, like false; an accepted dialog whose body could not be
    // read stops here too.
    if (!ok.value_or(false) || !*choice) return;
    core::ops::BackupImportRequest request{.path = std::move(path),
                                           .password = std::move((*choice)->password),
                                           .strategy = (*choice)->overwrite
                                                           ? core::ops::ImportStrategy::Overwrite
                                                           : core::ops::ImportStrategy::Merge,
                                           .import_settings = (*choice)->import_settings};
    // The request now holds everything it needs, so the shared choices are cleared instead of
    // living on with the handlers; doing this earlier would empty what the request is built from.
    choice->reset();
    bridge::UiTask::start(core->runtime, QCoreApplication::instance(),
                          core::ops::run_backup_import(core, std::move(request)),
                          [host](Result<core::ops::BackupImportResult> done) {
                            report_import(host, std::move(done));
                          });
  });
}

void backup_file_chosen_task(Preferences& view) {
  const QPointer<Preferences> guarded(&view);
  clipboard::pin_open_file_dialog(
      {.title = tr_key("preferences:schema.settings.backup.importHistory.title")}, &view,
      [guarded](std::optional<std::vector<fs::path>> paths) {
        // The picker answers later, when the view may be gone; no paths or an empty list means
        // that nothing was chosen. Only the first path is used.
        if (!guarded || !paths || paths->empty()) return;
        backup_import_dialog(paths->front(), guarded->window(), guarded->core());
      });
}

}  // namespace sv::app::preferences::view::data
