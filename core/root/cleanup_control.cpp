/*
 * Keeps the clean-up schedule under one mutex and turns it into the flags of the worker's next
 * run. Other parts of the core set marks and wake the worker; take_worker_run then uses those
 * marks up, so each is acted on once.
 */
#include "core/root/cleanup_control.h"

#include <utility>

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

retention::CleanupFlags take_worker_run(CleanupControl& cleanup,
                                        std::chrono::steady_clock::time_point now) {
  using std::chrono::seconds;
  std::lock_guard lock(cleanup.mutex);
  CleanupSchedule& schedule = cleanup.schedule;
  retention::CleanupFlags flags;
  // A request leaves new_items set, so the next run enforces the count once more.
  if (schedule.requested) {
    schedule.requested = false;
    flags.count_check = true;
    flags.due = true;
  } else {
    flags.count_check = std::exchange(schedule.new_items, false);
    if (!schedule.started_at) {
      flags.due = true;
    } else {
      // Cut to whole seconds: 119.9 s counts as 119 and is not yet due.
      const auto elapsed = std::chrono::duration_cast<seconds>(now - *schedule.started_at);
      flags.due =
          elapsed >= seconds(1800) || (elapsed >= seconds(120) && schedule.new_items_since_run);
    }
  }
  // Runs that only check the count leave the clock alone, so frequent copies cannot put off the
  // storage check.
  if (flags.due) {
    schedule.new_items_since_run = false;
    schedule.started_at = now;
  }
  return flags;
}

void note_cleanup_now_started(CleanupControl& cleanup, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(cleanup.mutex);
  cleanup.schedule.started_at = now;
  cleanup.schedule.new_items_since_run = false;
}

}  // namespace sv::core::root
