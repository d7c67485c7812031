#pragma once

// A native message box with the program's own buttons: a QMessageBox on Linux
// (task_dialog.cpp), the Windows task dialog of os/win/task_dialog.h in a
// Windows build (task_dialog_win.cpp).

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace sv::app::platform {

// Shows the dialog modally, the first button the default, and answers the
// index of the chosen button; nothing without labels (nothing is shown) and
// for a dialog closed with Escape or the close box.
[[nodiscard]] std::optional<std::size_t> task_dialog_show(const std::string& title,
                                                          const std::string& content,
                                                          std::span<const std::string> labels);

}  // namespace sv::app::platform
