/*
 * Keeps the window geometries in memory behind locks and rewrites the whole geometry file when a
 * put or the conversion changes them. Opening resolves the state folder and loads one of the two
 * files; later saves run while the geometries lock is still held. The folder has a lock of its own
 * because a reload can replace it while another thread builds the file path.
 */
#include "core/window_state/store.h"

#include "core/fs/guarded_read.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/state_file.h"

namespace sv::core::window_state {

namespace {

// The file's map, or an empty one (logged) when it cannot be read or parsed.
template <class Map>
Map read_or_empty(const std::filesystem::path& path, Result<Map> (*parse)(std::string_view text)) {
  auto text = fs::read_guarded_file(path, fs::kMaxStateFileBytes);
  if (!text) {
    log::warn(log::target::kWindowState, "failed to read window state at {}, using defaults: {}",
              paths::display_path(path), text.error().message());
    return {};
  }
  auto map = parse(*text);
  if (!map) {
    log::warn(log::target::kWindowState, "failed to parse window state at {}, using defaults: {}",
              paths::display_path(path), map.error().full());
    return {};
  }
  return std::move(*map);
}

}  // namespace

WindowStateStore::WindowStateStore(std::filesystem::path state_dir, LoadedWindowState loaded)
    : legacy_(std::move(loaded.legacy)),
      geometries_(std::move(loaded.geometries)),
      state_dir_(std::move(state_dir)) {}

LoadedWindowState window_state_load(const std::filesystem::path& state_dir) {
  const auto current = state_dir / kGeometryFileName;
  // Existence decides, not content: a damaged geometry file still hides the 1.x file, so old
  // positions do not come back in its place.
  if (paths::entry_exists(current)) return {read_or_empty(current, &read_geometry_file), {}};
  const auto legacy = state_dir / kLegacyFileName;
  // The optional is set even when the map is empty, so a 1.x file that failed to parse still
  // counts as pending and its conversion writes a geometry file.
  if (paths::entry_exists(legacy)) return {{}, read_or_empty(legacy, &read_legacy_file)};
  return {};
}

Result<std::shared_ptr<WindowStateStore>> window_state_open(const paths::AppPaths& paths) {
  SV_TRY(auto dir, paths::state_dir_path(paths));
  auto store = std::make_shared<WindowStateStore>(dir, window_state_load(dir));
  log::info(log::target::kWindowState, "window state store ready at {}", paths::display_path(dir));
  return store;
}

std::filesystem::path window_state_file_path(const WindowStateStore& store) {
  // Put and the conversion call this with the geometries lock held, so it must not take that lock
  // itself. The path is returned by value and outlives the lock.
  std::shared_lock lock(store.dir_mutex_);
  return store.state_dir_ / kGeometryFileName;
}

Result<void> window_state_save(const std::filesystem::path& path, const Geometries& geometries) {
  return paths::replace_file(path, geometry_file_text(geometries));
}

std::optional<WindowGeometry> window_state_get(const WindowStateStore& store,
                                               std::string_view key) {
  std::lock_guard lock(store.geometries_mutex_);
  // The map's default comparison has no lookup by string_view, hence the temporary string.
  const auto it = store.geometries_.find(std::string(key));
  if (it == store.geometries_.end()) return std::nullopt;
  return it->second;
}

Result<void> window_state_put(WindowStateStore& store, const std::string& key,
                              const WindowGeometry& geometry) {
  // Runs before the lock and the map change, so a refused geometry leaves both memory and file
  // alone.
  SV_TRY(window_geometry_validate(geometry));
  std::lock_guard lock(store.geometries_mutex_);
  store.geometries_.insert_or_assign(key, geometry);
  return window_state_save(window_state_file_path(store), store.geometries_);
}

bool window_state_has_legacy(const WindowStateStore& store) {
  std::lock_guard lock(store.legacy_mutex_);
  return store.legacy_.has_value();
}

Result<std::size_t> window_state_migrate_legacy(WindowStateStore& store,
                                                std::span<const MonitorArea> monitors) {
  // Held to the end, so a second caller waits and then finds nothing pending.
  std::lock_guard legacy_lock(store.legacy_mutex_);
  if (!store.legacy_) return 0;
  std::lock_guard geometries_lock(store.geometries_mutex_);

  std::size_t count = 0;
  for (const auto& [key, state] : *store.legacy_) {
    if (store.geometries_.contains(key)) continue;  // the newer geometry wins
    // An entry that fits no monitor is not counted, and the reset below drops it with the others.
    if (auto geometry = convert_legacy_state(state, monitors)) {
      store.geometries_.emplace(key, *geometry);
      ++count;
    }
  }
  // A failure returns before the reset. The geometries already added stay in the map, so a retry
  // skips their keys and may report 0 while still saving them.
  SV_TRY(window_state_save(window_state_file_path(store), store.geometries_));
  store.legacy_.reset();
  log::info(log::target::kWindowState, "migrated {} window state(s) from {}", count,
            kLegacyFileName);
  return count;
}

Result<void> window_state_reload(WindowStateStore& store, const paths::AppPaths& paths) {
  // The one step here that can return an error, so it comes before any member changes.
  SV_TRY(auto dir, paths::state_dir_path(paths));
  auto loaded = window_state_load(dir);
  {
    // The locks are taken one after another and never nested here, so starting with the folder
    // does not break the lock order.
    std::unique_lock lock(store.dir_mutex_);
    store.state_dir_ = std::move(dir);
  }
  {
    std::lock_guard lock(store.geometries_mutex_);
    store.geometries_ = std::move(loaded.geometries);
  }
  std::lock_guard lock(store.legacy_mutex_);
  store.legacy_ = std::move(loaded.legacy);
  return {};
}

}  // namespace sv::core::window_state
