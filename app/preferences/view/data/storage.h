#pragma once

// The data page's storage work: the data-directory row (where the data
// lives, open, change and reset), the move to a folder the user picks with
// its cloud-folder check, the reset to the default directory, the cache
// clean-up, the history clean-up run now and the clearing of the records.
// Everything here runs on the UI thread; the core does the work on its
// runtime and the answers come back through UiTask.

#include <QWidget>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/preferences/schema.h"
#include "core/error.h"
#include "core/retention/storage_usage.h"
#include "core/retention/sweep.h"
#include "ui/one_shot.h"

namespace sv::ui {
class Checkbox;
}

namespace sv::app::preferences::view {

class Preferences;
class SettingRow;

// ---- the cloud-folder check ----

// The folders that cloud clients synchronise: the three OneDrive variables
// that are set, and the profile folder whose "Library/Mobile Documents"
// iCloud uses.
struct CloudSyncRoots {
  std::vector<std::filesystem::path> roots;
  std::optional<std::filesystem::path> profile;
};

// "OneDrive", "OneDriveConsumer" and "OneDriveCommercial" when set and not
// empty; $HOME stands in for the profile folder on Linux.
[[nodiscard]] CloudSyncRoots cloud_sync_roots_from_environment();

// Whether `path` lies under `root`: at least as many components, the first
// ones equal after full Unicode lower-casing. Nothing else is normalised.
[[nodiscard]] bool storage_path_lies_under(const std::filesystem::path& path,
                                           const std::filesystem::path& root);

// Whether a move into `folder` needs the cloud warning: under a OneDrive
// root, under the profile's "Library/Mobile Documents", or with a component
// that is "dropbox", "google drive" or "iclouddrive" in any case.
[[nodiscard]] bool storage_folder_is_cloud(const std::filesystem::path& folder,
                                           const CloudSyncRoots& roots);

// ---- the data-directory row ----

// The buttons "storage-open", "storage-change" and "storage-reset" of the
// control "localData.dataDirectory"; the description shows the path (or
// "Moving data…") and a status line names an unavailable custom directory.
// In portable mode only "storage-open" shows. All of it stands in the
// row's label block; there is no widget beside it (answers null).
[[nodiscard]] QWidget* storage_location_widget(const Control& control, Preferences& view,
                                               SettingRow& row);

// ---- moving the data directory ----

// The click of "storage-change": the native folder dialog, unless a move
// runs, the custom directory is unavailable or no core runs.
void storage_location_change(Preferences& view);
// Waits for the folder dialog's answer; a chosen folder goes on to the
// cloud check, a cancelled dialog ends it.
void storage_folder_pick_task(Preferences& view);
// A cloud folder first asks (storage_cloud_confirm_task); any other starts
// the move at once.
void storage_location_check_cloud(Preferences& view, const std::filesystem::path& folder,
                                  const CloudSyncRoots& roots);
void storage_cloud_confirm_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                                std::filesystem::path folder);
// Starts a move unless one runs or no core runs (the folder is dropped).
void storage_location_switch(Preferences& view, std::filesystem::path folder);
void storage_move_task(Preferences& view, std::filesystem::path folder);
void storage_location_apply_switch(Preferences& view,
                                   Result<core::retention::StorageStatus> result);

// ---- resetting it ----

// The click of "storage-reset": the confirmation, which names the
// unavailable custom directory when there is one.
void storage_reset_confirm(Preferences& view);
void storage_reset_confirm_task(Preferences& view, ui::OneShot<bool>::Receiver answer);
// Starts the reset unless a move or reset runs or no core runs.
void storage_reset_start(Preferences& view);
void storage_reset_task(Preferences& view);

enum class StorageSwitch { Reset, Change };

// Clears the running state; a failure is logged and shown as "commands:error"
// with the variant's label, a success keeps the new location, drops the
// figures, reloads them and shows the variant's text.
void storage_switch_finished(Preferences& view, StorageSwitch variant,
                             Result<core::retention::StorageStatus> result);

// ---- clean-ups ----

// "localData.cleanCache" and the storage card's "storage-clean": compaction,
// then the figures are read again whatever its outcome. A failure also shows
// "commands:error": the user asked for it and would otherwise take it for
// done.
void clean_cache(Preferences& view);
// Awaits `compaction` (the core's, from clean_cache), then reads the figures.
void cache_cleanup_task(Preferences& view,
                        asio::awaitable<Result<core::retention::CompactionReport>> compaction);
// "history.cleanupStatus": the history clean-up now. Its success shows in
// the clean-up status; a failure is logged and shown as "commands:error".
void history_cleanup_task(Preferences& view);

// ---- clearing the records ----

// The clear-records options: the message and the two boxes, both off at
// first, each click storing its value in the shared flag.
struct ClearHistoryFlags {
  bool delete_favorites = false;
  bool delete_pinned = false;
};
[[nodiscard]] std::unique_ptr<QWidget> clear_history_body(std::shared_ptr<ClearHistoryFlags> flags);

// "localData.clearHistory": the clear-records dialog and its task.
void clear_history(Preferences& view);
void clear_history_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                        std::shared_ptr<ClearHistoryFlags> flags);
// The deleted count as "Cleaned up N records" and a reload, or the error.
void preferences_history_cleared(Preferences& view, Result<std::uint64_t> result);

}  // namespace sv::app::preferences::view
