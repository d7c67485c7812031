#pragma once

// What a history clean-up run is asked to do, and the records of what it
// did that the core publishes to the application.

#include <cstdint>

#include "core/time/rfc3339.h"

namespace sv::core::retention {

// What a run enforces.
struct CleanupFlags {
  bool count_check = true;  // enforce the maximum count
  bool due = true;          // measure (and enforce) the storage limit
  bool paused = false;      // history settings fell back: no deletion by rules or limit
};

// What one run removed; counts are items, freed_bytes the sizes of removed
// non-image items plus the on-disk bytes of removed image files.
struct CleanupReport {
  time::UtcTime finished_at;
  std::uint64_t removed = 0;  // expired + over_count + over_storage
  std::uint64_t freed_bytes = 0;
  std::uint64_t expired = 0;
  std::uint64_t over_count = 0;
  std::uint64_t over_storage = 0;
  friend bool operator==(const CleanupReport&, const CleanupReport&) = default;
};

// The storage in use against the effective limit, as a run measured it.
struct StorageCheck {
  std::uint64_t used_bytes = 0;
  std::uint64_t limit_bytes = 0;
  bool over_limit = false;
  bool cleanup_blocked = false;  // the storage pass could not free enough
  friend bool operator==(const StorageCheck&, const StorageCheck&) = default;
};

}  // namespace sv::core::retention
