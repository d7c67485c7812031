#pragma once

// What the core root keeps for the history clean-up: the schedule that tells
// the worker why to run, its wake-up signal and the status published to the
// application.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/retention/cleanup_report.h"
#include "core/runtime/notify.h"

namespace sv::core::root {

struct CleanupStatus {
  std::optional<retention::CleanupReport> last_run;  // the last run that removed an item
  std::optional<retention::StorageCheck> storage;    // the last storage check of a run
  bool auto_cleanup_paused = false;
  friend bool operator==(const CleanupStatus&, const CleanupStatus&) = default;
};

struct CleanupSchedule {
  std::optional<std::chrono::steady_clock::time_point> started_at;  // of the last due run
  bool requested = false;  // core start, settings change or reset, restore
  bool new_items = false;  // a row was inserted since the worker last looked
  bool new_items_since_run = false;
};

struct CleanupControl {
  std::mutex mutex;
  CleanupSchedule schedule;
  runtime::Notify wake;  // remembers one wake given while the worker is busy
};

// Asks for a run: sets `requested` and wakes the worker.
void wake_history_cleanup(CleanupControl& cleanup);

// A new item row was inserted: sets `new_items` and `new_items_since_run`
// and wakes the worker.
void note_new_item(CleanupControl& cleanup);

// What the worker's next run does, decided from the schedule at `now` (the
// schedule is updated on the way). A request enforces the maximum count and
// checks the storage at once; otherwise the count is enforced after new
// items, and the storage is checked at the first run, 1800 s after the last
// check, or 120 s after it when new items arrived meanwhile. `paused` is left
// for the caller.
[[nodiscard]] retention::CleanupFlags take_worker_run(CleanupControl& cleanup,
                                                      std::chrono::steady_clock::time_point now);

// Clean up now counts as a due run: it restarts the storage-check clock.
void note_cleanup_now_started(CleanupControl& cleanup, std::chrono::steady_clock::time_point now);

}  // namespace sv::core::root
