#pragma once

// The export dialog's task: once OK accepted the dialog, it asks for the
// target in a native save or folder dialog, has the core write the backup
// or the readable files, logs the outcome and tells the user in a toast on
// the preferences window (a readable export that succeeds shows nothing).
// It outlives the dialog and the window; without the window only its
// toasts are dropped.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/backup/manifest.h"
#include "core/readable_export/model.h"
#include "ui/one_shot.h"

class QWidget;

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::preferences::view::data {

class ExportDialog;
enum class ExportKind : std::uint8_t;

// What a backup export takes from the dialog.
struct BackupExportChoice {
  bool plain = false;
  // The typed password of an encrypted backup; a plain one drops it.
  std::optional<std::string> password;
  core::backup::BackupScope scope;
};

// What a readable export takes from the dialog: the options and the
// fingerprint of the preview the user saw, none without a preview.
struct ReadableExportChoice {
  core::readable_export::ExportOptions options;
  std::optional<std::string> fingerprint;
};

using ExportChoice = std::variant<BackupExportChoice, ReadableExportChoice>;

// The readers of the dialog; none when it is gone.
[[nodiscard]] std::optional<ExportKind> read_export_kind(const ExportDialog* dialog);
[[nodiscard]] std::optional<BackupExportChoice> read_backup_export(const ExportDialog* dialog);
[[nodiscard]] std::optional<ReadableExportChoice> read_readable_export(const ExportDialog* dialog);
// The reader of the dialog's kind.
[[nodiscard]] std::optional<ExportChoice> read_export_choice(const ExportDialog* dialog);

// The names the save dialogs suggest.
[[nodiscard]] std::string_view backup_file_name(const core::backup::BackupScope& scope);
[[nodiscard]] std::string_view readable_file_name(core::readable_export::ExportFormat format);

// Waits for the dialog's answer; on OK runs the export of `choice` (as OK
// read it) and reports it on `window` while that lives. Cancel does
// nothing.
void export_dialog_task(ui::OneShot<bool>::Receiver answer, QWidget* window,
                        std::shared_ptr<std::optional<ExportChoice>> choice,
                        std::shared_ptr<core::root::CoreRoot> core);

}  // namespace sv::app::preferences::view::data
