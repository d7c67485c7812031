#pragma once

// Storage maintenance in the running core: the storage measures and the
// overview, compaction (the cache clean-up the user starts), and moving the
// data directory to a folder the user picked or back to the default.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>

#include "core/error.h"
#include "core/retention/overview.h"
#include "core/retention/storage_usage.h"
#include "core/retention/sweep.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// Takes no lock of the store: sizes reflect the moment of measuring.
[[nodiscard]] asio::awaitable<Result<retention::StorageUsage>> measure_storage_usage(
    std::shared_ptr<root::CoreRoot> root);
// The location first (its error comes before any measuring), then the usage.
[[nodiscard]] asio::awaitable<Result<retention::StorageStatus>> storage_status(
    std::shared_ptr<root::CoreRoot> root);

// The overview page's figures; only reads, takes no lock.
[[nodiscard]] asio::awaitable<Result<retention::StorageOverview>> db_storage_overview_task(
    std::shared_ptr<root::CoreRoot> root);

// Holding `store_lock` exclusively: deletes the file-list items (neither
// favourite nor pinned) whose every path is gone ("missing files cleanup
// removed <n> item(s)", ClipboardCleaned), deletes the unreferenced files,
// releases the database's free pages and truncates its WAL. The usage is
// measured afterwards, outside the lock. Nothing is undone after a failure.
[[nodiscard]] asio::awaitable<Result<retention::CompactionReport>> compact_storage_task(
    std::shared_ptr<root::CoreRoot> root);

// Refuses a change in portable mode (user error 16) and while the custom
// directory is unavailable (user error 21).
[[nodiscard]] Result<void> check_data_dir_change_allowed(const root::CoreRoot& root);

// Moves the data to "<picked>/SkelvoranData/<environment>"; a picked folder
// inside the install folder is refused (user error 20).
[[nodiscard]] asio::awaitable<Result<retention::StorageStatus>> relocate_data_directory_task(
    std::shared_ptr<root::CoreRoot> root, std::filesystem::path picked);

// Moves the data back to the default directory; while the custom directory
// is unavailable (the default is already in use) only the manifest is
// pointed back.
[[nodiscard]] asio::awaitable<Result<retention::StorageStatus>> reset_data_directory_task(
    std::shared_ptr<root::CoreRoot> root);

// Checks the target, then, holding the recognition pause, `store_lock`
// exclusively and `storage_ops_lock`, with `storage_switching` raised:
// copies the data, switches the manifest and the pool to the target (rolling
// back to the current directory when that fails, so the store keeps
// working), re-points the settings, window state and resource folders,
// deletes the old copy (a failure there is only logged) and sends
// SettingsUpdated and ClipboardReloaded. Answers the new status.
[[nodiscard]] asio::awaitable<Result<retention::StorageStatus>> move_data_directory(
    std::shared_ptr<root::CoreRoot> root, std::filesystem::path target);

}  // namespace sv::core::ops
