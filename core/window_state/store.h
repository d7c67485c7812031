#pragma once

// The window-state store: the saved geometries of the data directory's
// "state" folder, shared by the core's tasks and the UI thread.
//
// The store loads the geometry file, or, while that file does not exist, the
// 1.x file as pending entries that the UI side converts once with the list of
// its monitors. Every put and the conversion save the whole map; the 1.x
// file is never written or deleted.
//
// Locks, always taken in this order: pending 1.x entries, geometries, state
// folder. The geometry file is written only under the geometries lock, so two
// saves never overlap.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/paths/app_paths.h"
#include "core/runtime/shared_mutex.h"
#include "core/window_state/records.h"

namespace sv::core::window_state {

// What a state folder holds.
struct LoadedWindowState {
  Geometries geometries;
  // Present only when the folder holds the 1.x file and no geometry file;
  // empty when the 1.x file could not be read.
  std::optional<LegacyStates> legacy;
};

class WindowStateStore {
 public:
  WindowStateStore(std::filesystem::path state_dir, LoadedWindowState loaded);
  WindowStateStore(const WindowStateStore&) = delete;
  WindowStateStore& operator=(const WindowStateStore&) = delete;

 private:
  friend std::filesystem::path window_state_file_path(const WindowStateStore&);
  friend std::optional<WindowGeometry> window_state_get(const WindowStateStore&, std::string_view);
  friend Result<void> window_state_put(WindowStateStore&, const std::string&,
                                       const WindowGeometry&);
  friend bool window_state_has_legacy(const WindowStateStore&);
  friend Result<std::size_t> window_state_migrate_legacy(WindowStateStore&,
                                                         std::span<const MonitorArea>);
  friend Result<void> window_state_reload(WindowStateStore&, const paths::AppPaths&);

  mutable std::mutex legacy_mutex_;
  std::optional<LegacyStates> legacy_;
  mutable std::mutex geometries_mutex_;
  Geometries geometries_;
  mutable runtime::SharedMutex dir_mutex_;
  std::filesystem::path state_dir_;
};

// Reads a state folder; never fails. A file that cannot be read or parsed is
// logged and counts as empty.
[[nodiscard]] LoadedWindowState window_state_load(const std::filesystem::path& state_dir);

// Opens the store on the state folder of the current data directory.
[[nodiscard]] Result<std::shared_ptr<WindowStateStore>> window_state_open(
    const paths::AppPaths& paths);

[[nodiscard]] std::filesystem::path window_state_file_path(const WindowStateStore& store);

// Writes the whole map through a temporary sibling and a rename.
[[nodiscard]] Result<void> window_state_save(const std::filesystem::path& path,
                                             const Geometries& geometries);

[[nodiscard]] std::optional<WindowGeometry> window_state_get(const WindowStateStore& store,
                                                             std::string_view key);

// Refuses an invalid geometry and changes nothing then; otherwise records it
// and saves. A failed save keeps the new value in memory for the next save.
[[nodiscard]] Result<void> window_state_put(WindowStateStore& store, const std::string& key,
                                            const WindowGeometry& geometry);

// Whether 1.x entries wait for conversion (an empty set counts).
[[nodiscard]] bool window_state_has_legacy(const WindowStateStore& store);

// Converts the pending 1.x entries whose key has no geometry yet, saves, and
// drops the pending entries once the save succeeded. Gives the number
// converted; 0 without writing anything when nothing is pending.
[[nodiscard]] Result<std::size_t> window_state_migrate_legacy(
    WindowStateStore& store, std::span<const MonitorArea> monitors);

// Follows the data directory: the state folder, the geometries and the
// pending entries all come from its current location. Writes nothing; on
// failure the store stays as it was.
[[nodiscard]] Result<void> window_state_reload(WindowStateStore& store,
                                               const paths::AppPaths& paths);

}  // namespace sv::core::window_state
