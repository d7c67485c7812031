#pragma once

// Helpers that the source files of the clipboard list share. Only they
// include this header.

#include <vector>

#include "app/bridge/ui_task.h"

namespace sv::app::clipboard::list_detail {

// Drops the list's tasks that have finished, before it keeps another.
inline void drop_finished(std::vector<bridge::UiTask>& tasks) {
  std::erase_if(tasks, [](const bridge::UiTask& task) { return task.finished(); });
}

}  // namespace sv::app::clipboard::list_detail
