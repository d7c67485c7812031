#pragma once

// A native message box with the program's own buttons.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace sv::os::win {

// Shows a task dialog with one button per label, the first the default, and
// blocks until it closes. Answers the index of the chosen button; nothing
// without labels (no dialog is shown), for a cancelled dialog (Escape or the
// close box) and when the dialog cannot be shown (logged).
[[nodiscard]] std::optional<std::size_t> task_dialog_show(const std::string& title,
                                                          const std::string& content,
                                                          std::span<const std::string> labels);

}  // namespace sv::os::win
