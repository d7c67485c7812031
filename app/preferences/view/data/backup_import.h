#pragma once

// The backup import: a backup file the user picked on the data page, or one
// handed to the program (a launch with the file, or a second launch that
// forwards it), opens a dialog that says what kind of backup it is and asks
// for the password, merging or overwriting, and whether the backup's
// settings come along (unticked at first: a backup can come from anyone).
// The import task reads those choices as OK accepts them and has the core
// import the file; the outcome is logged and shown as a toast.

#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ui/one_shot.h"

class QLabel;

namespace sv::core::root {
class CoreRoot;
}

namespace sv::ui {
class Checkbox;
class Select;
class TextInput;
}  // namespace sv::ui

namespace sv::app::preferences::view {
class Preferences;
}

namespace sv::app::preferences::view::data {

// The body of the import dialog and the state its task reads: the password
// input, the strategy select ("merge", then "overwrite"), the settings flag
// and whether the file is a plain backup.
class BackupImportBody final : public QWidget {
  Q_OBJECT

 public:
  BackupImportBody(bool plain, QWidget* parent = nullptr);

  [[nodiscard]] bool plain() const { return plain_; }
  [[nodiscard]] ui::TextInput* password_input() const { return password_; }
  [[nodiscard]] ui::Select* strategy_select() const { return strategy_; }
  [[nodiscard]] ui::Checkbox* settings_box() const { return settings_box_; }
  [[nodiscard]] const std::shared_ptr<bool>& import_settings() const { return import_settings_; }

 private:
  void apply_look();

  bool plain_;
  std::shared_ptr<bool> import_settings_ = std::make_shared<bool>(true);
  QLabel* kind_line_;
  ui::TextInput* password_;
  QLabel* strategy_label_;
  ui::Select* strategy_;
  ui::Checkbox* settings_box_;
};

// The import dialog's body for a plain or an encrypted file.
[[nodiscard]] std::unique_ptr<BackupImportBody> backup_import_body(bool plain);

// The "backup-import-settings" checkbox's step: stores the state and shows
// it.
void import_settings_toggle(BackupImportBody& body, bool checked);

// What the import takes from the dialog when OK accepts it.
struct BackupImportChoice {
  std::optional<std::string> password;  // none when the input is empty
  bool overwrite = false;
  bool import_settings = false;
};
// Reads the body: the password as typed (an empty one is none), overwrite
// exactly when the strategy is "overwrite", and the settings flag; none
// when the body is gone.
[[nodiscard]] std::optional<BackupImportChoice> read_backup_import(const BackupImportBody* body);

// Identifies the file; a file that is not a backup is logged and shown as
// an error toast on `window`, and opens nothing. With a core, opens the
// dialog on `window` and starts its import task.
void backup_import_dialog(const std::filesystem::path& path, QWidget* window,
                          const std::shared_ptr<core::root::CoreRoot>& core);

// Waits for the dialog; on OK imports the file with `choice` (as OK read
// it; nothing when it could not be read) and reports it on `window` while
// that lives. Cancel does nothing.
void backup_import_task(std::filesystem::path path, ui::OneShot<bool>::Receiver answer,
                        std::shared_ptr<std::optional<BackupImportChoice>> choice,
                        std::shared_ptr<core::root::CoreRoot> core, QWidget* window);

// The data page's import row: one file from a native open dialog, then its
// import dialog in the view's window.
void backup_file_chosen_task(Preferences& view);

}  // namespace sv::app::preferences::view::data
