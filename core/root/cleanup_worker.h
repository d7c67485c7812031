#pragma once

// The history clean-up of the running core: the worker that keeps the
// history within the retention rules, the maximum count and the storage
// limit, one run of the clean-up, and the status the application is shown.
//
// Every run holds `store_lock` exclusively from before the settings snapshot
// to after the status is published, so a capture lands before or after a
// run, never in between. Runs also pause text recognition first.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/error.h"
#include "core/retention/cleanup.h"

namespace sv::core::root {

class CoreRoot;

// Where clean-up works in the running core: its paths and the current images
// folder.
[[nodiscard]] retention::CleanupPlace cleanup_place(const CoreRoot& root);

// Sends ClipboardCleaned when `removed` is above 0.
void announce_cleaned(const CoreRoot& root, std::uint64_t removed);

// Replaces what the status slot holds by the outcome of a successful run: a
// run that removed items becomes last_run, a storage check replaces the
// stored one, and the paused flag is taken over. Sends CleanupStatus when
// anything changed.
void publish_cleanup_status(CoreRoot& root, const retention::CleanupReport& report,
                            const std::optional<retention::StorageCheck>& storage, bool paused);

// One run on a connection of the pool, with the history settings read now;
// the caller holds the store exclusively (hold_store_exclusively). Sends
// ClipboardCleaned when items went; the status is the caller's to publish.
[[nodiscard]] asio::awaitable<Result<retention::RunOutcome>> run_cleanup_locked(
    std::shared_ptr<CoreRoot> root, retention::CleanupFlags flags);

// Spawns the clean-up worker with a weak reference to the root and keeps its
// abort handle in `cleanup_worker_slot`. The worker runs at once, then every
// 60 seconds, and 1.5 seconds after a wake-up (new item row, history
// settings change, reset, restore); a wake given during a run is kept for
// one more run. A failed run is logged ("history cleanup failed: ") and tried
// again at the next wake-up. The worker ends when the root is gone or its
// abort handle is called.
void start_cleanup_worker(const std::shared_ptr<CoreRoot>& root);

}  // namespace sv::core::root
