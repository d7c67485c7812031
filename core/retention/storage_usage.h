#pragma once

// How much disk the store occupies (file and tree sizes that never follow
// links out of a folder, the database files, the storage in use as the
// storage limit counts it) and where the data directory lives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/error.h"
#include "core/paths/app_paths.h"

namespace sv::core::retention {

struct StorageUsage {
  std::uint64_t used_bytes = 0;       // the tree without "-wal"/"-shm", minus free pages
  std::uint64_t database_bytes = 0;   // "clipboard.db" and its two side files
  std::uint64_t resources_bytes = 0;  // the "resources" tree
  std::uint64_t settings_bytes = 0;   // "config/settings.json"
  friend bool operator==(const StorageUsage&, const StorageUsage&) = default;
};

// 0 for a path that does not exist.
[[nodiscard]] Result<std::uint64_t> file_size_if_exists(const std::filesystem::path& path);

// The size of a tree; links are counted as entries, never followed, and the
// excluded paths (compared component-wise) are skipped whole. A missing path
// is 0.
[[nodiscard]] Result<std::uint64_t> dir_size_excluding(
    const std::filesystem::path& path, const std::vector<std::filesystem::path>& excluded);
[[nodiscard]] Result<std::uint64_t> dir_size(const std::filesystem::path& path);

// The database path with "-wal" and with "-shm" appended.
[[nodiscard]] std::vector<std::filesystem::path> sqlite_sidecar_paths(
    const std::filesystem::path& db_file);

// "clipboard.db" plus its side files.
[[nodiscard]] Result<std::uint64_t> db_file_sizes(const paths::AppPaths& paths);

// The data directory tree without the side files, minus the database's free
// bytes (read on `db`), never below 0.
[[nodiscard]] Result<std::uint64_t> storage_in_use_bytes(const paths::AppPaths& paths,
                                                         SQLite::Database& db);

// Every part of StorageUsage, measured now.
[[nodiscard]] Result<StorageUsage> measure_storage_usage(const paths::AppPaths& paths,
                                                         SQLite::Database& db);

// Where the data directory lives.
struct StorageLocation {
  std::filesystem::path data_dir;     // in use now
  std::filesystem::path default_dir;  // of the running environment
  // The custom directory the manifest names when it was unusable and the
  // default is used meanwhile.
  std::optional<std::filesystem::path> unavailable_dir;
  bool is_custom = false;  // data_dir is not default_dir
  friend bool operator==(const StorageLocation&, const StorageLocation&) = default;
};

// What the data-directory operations answer.
struct StorageStatus {
  StorageLocation location;
  StorageUsage usage;
  friend bool operator==(const StorageStatus&, const StorageStatus&) = default;
};

[[nodiscard]] Result<StorageLocation> storage_location_info(const paths::AppPaths& paths);

// The logs directory: beside the portable data in portable mode, else in the
// app folder.
[[nodiscard]] std::filesystem::path logs_dir(const paths::AppPaths& paths);

// The logs directory (logs set) or the data directory in use, created with
// its parents ("failed to create directory <path>"). For the preferences' buttons
// that open the data or logs folder in the file manager.
[[nodiscard]] Result<std::filesystem::path> ensure_app_dir(const paths::AppPaths& paths, bool logs);

}  // namespace sv::core::retention
