#pragma once

// One per process: keeps announcement checks one at a time, at most one
// every 60 seconds, and none once an announcement has been shown.

#include <chrono>
#include <optional>

#include "core/runtime/async_mutex.h"

namespace sv::updater::announcement {

struct AnnouncementGate {
  // Held for the whole of a check, the dialog included.
  core::runtime::AsyncMutex lock;
  // Under the lock: when the last check that passed the throttle began.
  std::optional<std::chrono::steady_clock::time_point> last_check;
  // Under the lock: an announcement was chosen in this process.
  bool shown_since_start = false;
};

}  // namespace sv::updater::announcement
