#pragma once

// The sweep of image files that no item names any more. A history clean-up
// commits its row deletions first and removes the files after; a process
// ended in between (killed, a crash, a power cut) leaves those files behind
// for good. A while after start the sweep lists the origin and thumbnail
// folders once, then judges and removes the names in small batches, each
// under `store_lock` held exclusively (a capture writes its image file before
// its row is stored, under the shared side), with a pause between batches so
// that captures and the disk are never held up for long, and stops when its
// time budget is spent; what is left waits for the next start.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "core/error.h"

namespace sv::core::root {

class CoreRoot;

struct ImageSweepTimings {
  std::chrono::milliseconds delay{30'000};   // from start to the first batch
  std::size_t batch = 64;                    // names judged and removed per hold
  std::chrono::milliseconds pause{100};      // between batches
  std::chrono::milliseconds budget{60'000};  // for the whole sweep, pauses included
};

struct ImageSweepOutcome {
  std::uint64_t files = 0;  // names whose files were removed
  std::uint64_t bytes = 0;
  bool finished = true;  // false when the budget ran out first
};

// One sweep now; failures of single files are logged and skipped.
[[nodiscard]] asio::awaitable<Result<ImageSweepOutcome>> sweep_unnamed_image_files(
    std::shared_ptr<CoreRoot> root, ImageSweepTimings timings);

// Spawns one sweep after `timings.delay` with a weak reference to the root;
// it logs what it removed and does nothing once the root is gone.
void start_image_sweep(const std::shared_ptr<CoreRoot>& root, ImageSweepTimings timings);

}  // namespace sv::core::root
