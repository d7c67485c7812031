#pragma once

// Helpers that the source files of the clipboard list share. Only they
// include this header.

#include <chrono>
#include <cstdint>
#include <vector>

#include "app/bridge/ui_task.h"

namespace sv::app::clipboard::list_detail {

// Microseconds from `start` until now.
inline std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

// Drops the list's tasks that have finished, before it keeps another.
inline void drop_finished(std::vector<bridge::UiTask>& tasks) {
  std::erase_if(tasks, [](const bridge::UiTask& task) { return task.finished(); });
}

}  // namespace sv::app::clipboard::list_detail
