#pragma once

// The panel pin: one application-wide state that decides whether a click
// outside the panel hides it. The user's pin keeps the panel open, and so
// does every native open or save dialog while it is shown, since it takes
// the focus away from the panel. Every native file dialog of the
// application is shown through pin_open_file_dialog or
// pin_save_file_dialog.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ui/one_shot.h"

namespace sv::app::clipboard {

inline constexpr std::string_view kPinTarget = "Skelvoran::clipboard::view::pin";

struct PanelPin {
  std::uint32_t dialog_holds = 0;  // native dialogs open now
  bool pinned = false;             // the user's pin
};

// The pin; false before anything created the state.
[[nodiscard]] bool pin_is_pinned();
// The state as it is now (zero before first use).
[[nodiscard]] PanelPin pin_state();
void pin_set_pinned(bool pinned);
// Tells the panel window whether an outside click may hide it: only while
// neither the pin nor a dialog holds it.
void pin_sync_window();
void pin_hold();
// Never below zero.
void pin_release();
// Tests: forget the state.
void pin_reset_for_tests();

// Where a file dialog starts when its caller names no folder: the user's
// documents folder, else the downloads folder, else the home folder (never
// the program's own data).
[[nodiscard]] QString default_dialog_folder();

struct OpenDialogOptions {
  QString title;
  QString directory;         // empty: default_dialog_folder()
  QStringList name_filters;  // "Images (*.png *.svg)"; empty: every file
  bool multiple = false;
  bool directories = false;  // pick folders instead of files
};

using OpenAnswer = Result<std::optional<std::vector<std::filesystem::path>>>;
using SaveAnswer = Result<std::optional<std::filesystem::path>>;

// The platform's native dialogs. Each answers once through its sender: the
// chosen paths, none when cancelled, or an error; a sender dropped without
// an answer counts as none.
class NativeFileDialogs {
 public:
  virtual ~NativeFileDialogs() = default;
  virtual void open(const OpenDialogOptions& options, ui::OneShot<OpenAnswer>::Sender answer) = 0;
  virtual void save(const QString& directory, const QString& suggested_name,
                    ui::OneShot<SaveAnswer>::Sender answer) = 0;
};
// Replaces the platform's dialogs (tests); nullptr restores them.
void install_native_file_dialogs(NativeFileDialogs* dialogs);

// Holds the panel open while the dialog shows; `done` gets the chosen
// paths, or none when cancelled or failed, while `context` lives. The hold
// is released in every case, even when `context` is gone. An empty folder
// is default_dialog_folder().
void pin_open_file_dialog(
    const OpenDialogOptions& options, QObject* context,
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done);
void pin_save_file_dialog(const QString& directory, const QString& suggested_name, QObject* context,
                          std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace sv::app::clipboard
