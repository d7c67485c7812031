#include "core/root/cleanup_control.h"

namespace sv::core::root {

void wake_history_cleanup(CleanupControl& cleanup) {
  {
    std::lock_guard lock(cleanup.mutex);
    cleanup.schedule.requested = true;
  }
  cleanup.wake.notify_one();
}

void note_new_item(CleanupControl& cleanup) {
  {
    std::lock_guard lock(cleanup.mutex);
    cleanup.schedule.new_items = true;
    cleanup.schedule.new_items_since_run = true;
  }
  cleanup.wake.notify_one();
}

}  // namespace sv::core::root
