#pragma once

// The notice shown once after the crash handling stopped restarting the
// program: "Automatic restart paused", with a button that opens the log
// folder and one that closes the notice.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/error.h"

class QObject;

namespace sv::app::platform {

struct GaveUpDialogHooks {
  // Shows the dialog and answers the chosen button (gave_up_notice_show).
  std::function<std::optional<std::size_t>(const std::string& title, const std::string& content,
                                           std::span<const std::string> labels)>
      show;
  // Opens a folder in the desktop's file manager, without waiting for it.
  std::function<Result<void>(const std::filesystem::path&)> open_folder;
  // The self-test run: the choice is logged and nothing is opened.
  bool selftest = false;
};

// How the desktop shows the notice: the program's own notice window on
// Linux (notice_window.h), the Windows task dialog on Windows
// (task_dialog.h); answers as task_dialog_show does.
[[nodiscard]] std::optional<std::size_t> gave_up_notice_show(const std::string& title,
                                                             const std::string& content,
                                                             std::span<const std::string> labels);

// Shows the notice once the UI loop runs, in the current language, and acts
// on the choice: the first button opens `logs_dir`; the second, Escape and
// the close box open nothing.
void gave_up_dialog(std::filesystem::path logs_dir, GaveUpDialogHooks hooks, QObject* context);

}  // namespace sv::app::platform
