/*
 * Takes an export from the accepted dialog to a finished write. The readers copy the form into an
 * ExportChoice, so the later steps no longer need the dialog. export_dialog_task() waits for the
 * answer and picks a path by the type held in that choice; each path opens a native prompt, and
 * the chosen target starts a core task whose result is logged. Every step is a callback that runs
 * later, so each one carries its own copy of what it needs: the choice, a shared hold on the core
 * and a guarded pointer to the window.
 */
#include "app/preferences/view/data/export_tasks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/clipboard/model/display_helpers.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/i18n/core_messages.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/data/export_dialog.h"
#include "app/preferences/view/data/readable_export_dialog.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/view_text.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/ops/backup.h"
#include "core/ops/readable_export.h"
#include "core/root/core_root.h"
#include "ui/overlay.h"
#include "ui/text_input.h"

namespace sv::app::preferences::view::data {
namespace {

namespace fs = std::filesystem;
namespace rx = core::readable_export;

// A toast on the window while it lives.
void show_task_toast(const QPointer<QWidget>& window, ui::ToastKind kind, const std::string& text) {
  if (window) ui::overlays(ui::Toast(kind, qs(text)), window.data());
}

std::string error_toast_text(std::string_view label_key, const std::string& message) {
  return i18n::error_text(label_key, message);
}

// The log gets the full error and the toast only its message. On success the item count selects
// the singular or plural text, and the size goes in as an already formatted argument.
void report_backup_export(const QPointer<QWidget>& window,
                          Result<core::ops::BackupExportResult> exported) {
  if (!exported) {
    core::log::warn(kViewTarget, "history backup export failed: {}", exported.error().full());
    show_task_toast(window, ui::ToastKind::Error,
                    error_toast_text("commands:labels.exportBackup", exported.error().message()));
    return;
  }
  core::log::info(kViewTarget, "history backup exported: {}", exported->path);
  const std::vector<i18n::TranslationArg> args{
      {"size", clipboard::format_byte_size(static_cast<std::int64_t>(exported->size))}};
  show_task_toast(window, ui::ToastKind::Success,
                  i18n::i18n_text_count("commands:messages.backupExported",
                                        static_cast<std::int64_t>(exported->item_count), args));
}

// What a prompt hands on: the one path chosen. A cancelled or failed prompt
// hands on nothing.
using ChosenPath = std::function<void(fs::path)>;

// A save prompt in the user's documents with a suggested name, away from
// the data it saves; false when it cannot open because the window is gone.
bool prompt_save_path(const QPointer<QWidget>& window, std::string_view name, ChosenPath chosen) {
  // True means only that the prompt was requested. The path arrives later through `chosen`, which
  // is not called at all after a cancel.
  if (!window) return false;
  clipboard::pin_save_file_dialog({}, qs(name), QCoreApplication::instance(),
                                  [chosen = std::move(chosen)](std::optional<fs::path> target) {
                                    if (target) chosen(std::move(*target));
                                  });
  return true;
}

// The scope only decides the suggested name here; the scope that is exported travels inside
// `chosen`.
bool prompt_backup_file(const QPointer<QWidget>& window, const core::backup::BackupScope& scope,
                        ChosenPath chosen) {
  return prompt_save_path(window, backup_file_name(scope), std::move(chosen));
}

bool prompt_export_file(const QPointer<QWidget>& window, rx::ExportFormat format,
                        ChosenPath chosen) {
  return prompt_save_path(window, readable_file_name(format), std::move(chosen));
}

// One existing folder; the first path of the answer.
bool prompt_export_folder(const QPointer<QWidget>& window, ChosenPath chosen) {
  if (!window) return false;
  clipboard::pin_open_file_dialog(
      {.directories = true}, QCoreApplication::instance(),
      [chosen = std::move(chosen)](std::optional<std::vector<fs::path>> folders) {
        // The answer can be absent or an empty list, and front() is valid for neither, so both are
        // ruled out first.
        if (folders && !folders->empty()) chosen(std::move(folders->front()));
      });
  return true;
}

// Passes on the full error text, unlike the backup's toast, which shows the short message.
void show_readable_export_failure(const QPointer<QWidget>& window, const Error& error) {
  show_task_toast(window, ui::ToastKind::Error,
                  error_toast_text("commands:labels.exportReadableData", error.full()));
}

void run_backup_export(BackupExportChoice chosen, const QPointer<QWidget>& window,
                       std::shared_ptr<core::root::CoreRoot> core) {
  // Copied out before `chosen` moves into the callback below, because the prompt still needs the
  // scope for its suggested name.
  const core::backup::BackupScope scope = chosen.scope;
  // Nothing is written until the prompt hands over a path. Until then this callback keeps the
  // choice, password included, and the core alive; it passes copies of the choice's fields on, so
  // its own stay unchanged.
  const auto write = [chosen = std::move(chosen), window, core](fs::path target) {
    bridge::UiTask::start(core->runtime, QCoreApplication::instance(),
                          core::ops::export_backup(core, std::move(target), chosen.password,
                                                   chosen.plain, chosen.scope),
                          [window](Result<core::ops::BackupExportResult> exported) {
                            report_backup_export(window, std::move(exported));
                          });
  };
  // The prompt refuses only when the window is gone, which leaves nowhere to show a toast, so the
  // log alone records it.
  if (!prompt_backup_file(window, scope, write)) {
    core::log::warn(kViewTarget, "could not open backup save dialog");
  }
}

// `chosen.fingerprint` must hold a value, since it is dereferenced without a check;
// run_readable_export() turns away a choice that has none.
void write_readable_export(const ReadableExportChoice& chosen, fs::path target,
                           const QPointer<QWidget>& window,
                           const std::shared_ptr<core::root::CoreRoot>& core) {
  bridge::UiTask::start(
      core->runtime, QCoreApplication::instance(),
      core::ops::run_readable_export(core, chosen.options, std::move(target), *chosen.fingerprint),
      [window](Result<fs::path> written) {
        if (!written) {
          core::log::warn(kViewTarget, "readable export failed: {}", written.error().full());
          show_readable_export_failure(window, written.error());
          return;
        }
        core::log::info(kViewTarget, "readable export written: {}", core::fs::path_utf8(*written));
      });
}

void run_readable_export(ReadableExportChoice chosen, const QPointer<QWidget>& window,
                         std::shared_ptr<core::root::CoreRoot> core) {
  // Without a preview there is no fingerprint to hand to the core, so the export ends before any
  // prompt opens.
  if (!chosen.fingerprint) {
    core::log::warn(kViewTarget, "readable export confirmed without a preview");
    return;
  }
  // Both values are read before the move below, after which `chosen` can no longer be relied on.
  const bool split = chosen.options.split_by_group;
  const rx::ExportFormat format = chosen.options.format;
  // One callback serves both prompts: `target` is a folder when the export is split by group and a
  // file otherwise.
  const auto write = [chosen = std::move(chosen), window, core](fs::path target) {
    write_readable_export(chosen, std::move(target), window, core);
  };
  if (split) {
    if (!prompt_export_folder(window, write)) {
      core::log::warn(kViewTarget, "could not open readable export directory dialog");
    }
  } else if (!prompt_export_file(window, format, write)) {
    core::log::warn(kViewTarget, "could not open readable export save dialog");
  }
}

}  // namespace

std::optional<ExportKind> read_export_kind(const ExportDialog* dialog) {
  if (dialog == nullptr) return std::nullopt;
  return dialog->kind();
}

// Must run while the dialog still exists, because it reads the live controls. The password field
// is read only for an encrypted backup, so a plain one leaves the password empty even if something
// was typed.
std::optional<BackupExportChoice> read_backup_export(const ExportDialog* dialog) {
  if (dialog == nullptr) return std::nullopt;
  BackupExportChoice chosen;
  chosen.plain = !export_mode_encrypted(*dialog->mode());
  if (!chosen.plain) chosen.password = dialog->password()->text().toStdString();
  switch (dialog->range()) {
    // The scope keeps its defaults here; the other two ranges fill in just the fields they need.
    case ExportRange::All:
      break;
    case ExportRange::Favorites:
      chosen.scope.favorites_only = true;
      break;
    case ExportRange::Groups:
      chosen.scope.group_ids = dialog->selected_group_ids();
      chosen.scope.include_ungrouped = dialog->include_ungrouped();
      break;
  }
  return chosen;
}

std::optional<ReadableExportChoice> read_readable_export(const ExportDialog* dialog) {
  if (dialog == nullptr) return std::nullopt;
  const ReadableExportDialog& form = *dialog->readable();
  ReadableExportChoice chosen{.options = form.export_options(), .fingerprint = std::nullopt};
  // The form drops its preview whenever the user changes an option, so a fingerprint found here
  // goes with the options read above. With no preview it stays empty, and run_readable_export()
  // stops on that.
  if (form.preview()) chosen.fingerprint = form.preview()->fingerprint;
  return chosen;
}

// Each reader returns its own optional type, which converts to the optional variant: a value
// becomes the matching alternative, and an empty result stays empty.
std::optional<ExportChoice> read_export_choice(const ExportDialog* dialog) {
  const auto kind = read_export_kind(dialog);
  if (!kind) return std::nullopt;
  if (*kind == ExportKind::Readable) return read_readable_export(dialog);
  return read_backup_export(dialog);
}

// A scope limited to certain groups gets the history name as well; only the favorites have a name
// of their own.
std::string_view backup_file_name(const core::backup::BackupScope& scope) {
  return scope.favorites_only ? "Skelvoran-favorites.skelvoranbak"
                              : "Skelvoran-history.skelvoranbak";
}

// Any format other than Markdown gets the spreadsheet name.
std::string_view readable_file_name(rx::ExportFormat format) {
  return format == rx::ExportFormat::Markdown ? "Skelvoran-readable.md" : "Skelvoran-readable.xlsx";
}

// `choice` is shared because its content is looked at when the answer arrives, not when this is
// called; whoever handles OK has to fill it before answering.
void export_dialog_task(ui::OneShot<bool>::Receiver answer, QWidget* window,
                        std::shared_ptr<std::optional<ExportChoice>> choice,
                        std::shared_ptr<core::root::CoreRoot> core) {
  const QPointer<QWidget> host(window);
  answer.then(QCoreApplication::instance(), [host, choice = std::move(choice),
                                             core = std::move(core)](std::optional<bool> ok) {
    // A missing answer counts as Cancel. An accepted dialog whose choice was left empty stops here
    // too.
    if (!ok.value_or(false) || !*choice) return;
    // The first star reaches through the shared pointer and the second through the optional;
    // get_if wants the variant's address. The choice is moved out in either branch, so it serves
    // one export.
    if (auto* backup = std::get_if<BackupExportChoice>(&**choice)) {
      run_backup_export(std::move(*backup), host, core);
    } else {
      // With two alternatives the other one is certain here. A third kind added to ExportChoice
      // would need its own branch, or std::get would throw.
      run_readable_export(std::get<ReadableExportChoice>(std::move(**choice)), host, core);
    }
  });
}

}  // namespace sv::app::preferences::view::data
