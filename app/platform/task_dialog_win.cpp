// The native message box of a Windows build: the task dialog of os/win.

#include "app/platform/task_dialog.h"

#include "os/win/task_dialog.h"

namespace sv::app::platform {

std::optional<std::size_t> task_dialog_show(const std::string& title, const std::string& content,
                                            std::span<const std::string> labels) {
  return os::win::task_dialog_show(title, content, labels);
}

}  // namespace sv::app::platform
