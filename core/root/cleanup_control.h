#pragma once

// What the core root keeps for the history clean-up: the schedule that tells
// the worker why to run, its wake-up signal, the records of a run and the
// last status published to the application.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/runtime/notify.h"
#include "core/time/rfc3339.h"

namespace sv::core::root {

struct CleanupReport {
  time::UtcTime finished_at;
  std::uint64_t removed = 0;  // expired + over_count + over_storage
  std::uint64_t freed_bytes = 0;
  std::uint64_t expired = 0;
  std::uint64_t over_count = 0;
  std::uint64_t over_storage = 0;
  friend bool operator==(const CleanupReport&, const CleanupReport&) = default;
};

struct StorageCheck {
  std::uint64_t used_bytes = 0;
  std::uint64_t limit_bytes = 0;
  bool over_limit = false;
  bool cleanup_blocked = false;  // the storage pass could not free enough
  friend bool operator==(const StorageCheck&, const StorageCheck&) = default;
};

struct CleanupStatus {
  std::optional<CleanupReport> last_run;  // the last run that removed an item
  std::optional<StorageCheck> storage;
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

}  // namespace sv::core::root
