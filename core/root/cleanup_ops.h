#pragma once

// The history clean-up of the running core: the worker that keeps the
// history within the retention rules, the maximum count and the storage
// limit, clean up now, the preview of proposed settings, and the status the
// application is shown.
//
// Every run and the preview hold `store_lock` exclusively from before the
// settings snapshot to after the status is published, so a capture lands
// before or after a run, never in between. Runs (not the preview) also
// pause text recognition first.

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "core/db/item_writes.h"
#include "core/error.h"
#include "core/retention/cleanup.h"
#include "core/root/core_root.h"
#include "core/settings/history.h"

namespace sv::core::root {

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

// Spawns the clean-up worker with a weak reference to the root and keeps its
// abort handle in `cleanup_worker_slot`. The worker runs at once, then every
// 60 seconds, and 1.5 seconds after a wake-up (new item row, history
// settings change, reset, restore); a wake given during a run is kept for
// one more run. A failed run is logged ("history cleanup failed: ") and tried
// again at the next wake-up. The worker ends when the root is gone or its
// abort handle is called.
void start_cleanup_worker(const std::shared_ptr<CoreRoot>& root);

// Clean up now: one full run (maximum count and storage limit included) that
// also runs while automatic clean-up is paused; publishes the status.
[[nodiscard]] asio::awaitable<Result<retention::CleanupReport>> run_history_cleanup(
    std::shared_ptr<CoreRoot> root);

// What a run with the proposed history settings would remove now; changes
// nothing and publishes nothing.
[[nodiscard]] asio::awaitable<Result<retention::CleanupPreview>> root_cleanup_preview_task(
    std::shared_ptr<CoreRoot> root, settings::History proposed);

}  // namespace sv::core::root
