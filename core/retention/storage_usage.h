#pragma once

// How much disk the store occupies: file and tree sizes that never follow
// links out of a folder, the database files, and the storage in use as the
// storage limit counts it.

#include <cstdint>
#include <filesystem>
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

}  // namespace sv::core::retention
