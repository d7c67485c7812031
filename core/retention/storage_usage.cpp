/*
 * Adds up file sizes by walking folders recursively and combines them with the free bytes the
 * database reports. The storage figure takes the data tree without the two side files and
 * subtracts the free pages, while the database figure counts those side files in. Sums saturate
 * instead of wrapping, and the first error that is not tolerated ends the whole measurement. The
 * location functions read the manifest or the paths and need no database.
 */
#include "core/retention/storage_usage.h"

#include <algorithm>
#include <system_error>

#include "core/db/item_queries.h"
#include "core/fs/path_text.h"
#include "core/settings/store.h"

namespace sv::core::retention {

namespace fs = std::filesystem;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares before adding, because the sum itself would wrap: with a = UINT64_MAX - 2 and b = 5,
  // 5 > 2 gives UINT64_MAX.
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The operands come from the file system and from the database, so b can be larger: 100 - 120
// gives 0, not a huge wrapped number.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

bool is_excluded(const fs::path& path, const std::vector<fs::path>& excluded) {
  return std::any_of(excluded.begin(), excluded.end(),
                     [&](const fs::path& e) { return !paths::paths_differ(path, e); });
}

}  // namespace

Result<std::uint64_t> file_size_if_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::uint64_t{0};
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(io_error(ec, "failed to read metadata at " + core::fs::path_utf8(path)));
  return static_cast<std::uint64_t>(size);
}

Result<std::uint64_t> dir_size_excluding(const fs::path& path,
                                         const std::vector<fs::path>& excluded) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::uint64_t{0};
  fs::directory_iterator it(path, ec);
  if (ec) return fail(io_error(ec, "failed to read directory at " + core::fs::path_utf8(path)));
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    // Tested before the entry type, so an excluded folder is never entered, and the list applies
    // at every depth.
    if (is_excluded(entry.path(), excluded)) continue;
    std::error_code type_ec;
    // is_directory follows links, so the second test keeps a link to a folder from leading the
    // walk out of the tree or round in a loop.
    if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
      SV_TRY(auto inner, dir_size_excluding(entry.path(), excluded));
      total = saturating_add(total, inner);
    } else if (entry.is_symlink(type_ec)) {
      // The link itself, never its target.
      continue;
    } else {
      const std::uintmax_t size = entry.file_size(type_ec);
      // An entry whose size cannot be read, such as a file deleted during the walk, is left out of
      // the total instead of failing it.
      if (!type_ec) total = saturating_add(total, static_cast<std::uint64_t>(size));
    }
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop normally; the
  // error has to be picked up here or a partial total would pass as complete.
  if (ec) return fail(io_error(ec, "failed to read entry under " + core::fs::path_utf8(path)));
  return total;
}

Result<std::uint64_t> dir_size(const fs::path& path) { return dir_size_excluding(path, {}); }

std::vector<fs::path> sqlite_sidecar_paths(const fs::path& db_file) {
  // Appended to the text of the path, since SQLite keeps the full name: "clipboard.db" becomes
  // "clipboard.db-wal". Replacing the extension would lose ".db".
  return {fs::path(core::fs::path_utf8(db_file) + "-wal"),
          fs::path(core::fs::path_utf8(db_file) + "-shm")};
}

Result<std::uint64_t> db_file_sizes(const paths::AppPaths& paths) {
  SV_TRY(auto db_file, paths::db_file_path(paths));
  std::uint64_t total = 0;
  std::vector<fs::path> files{db_file};
  for (fs::path& side : sqlite_sidecar_paths(db_file)) files.push_back(std::move(side));
  for (const fs::path& file : files) {
    SV_TRY(auto size, file_size_if_exists(file));
    total = saturating_add(total, size);
  }
  return total;
}

Result<std::uint64_t> storage_in_use_bytes(const paths::AppPaths& paths, SQLite::Database& db) {
  SV_TRY(auto db_file, paths::db_file_path(paths));
  SV_TRY(auto data_dir, paths::resolve_data_dir(paths));
  SV_TRY(auto tree, dir_size_excluding(data_dir, sqlite_sidecar_paths(db_file)));
  SV_TRY(auto free_bytes, db::db_sqlite_free_bytes(db));
  return saturating_sub(tree, free_bytes);
}

// The figures overlap, as the main database file counts in both used and database bytes, so they
// must not be summed. They are read one after another, and files changing in between can make them
// disagree slightly.
Result<StorageUsage> measure_storage_usage(const paths::AppPaths& paths, SQLite::Database& db) {
  StorageUsage usage;
  SV_TRY(auto used, storage_in_use_bytes(paths, db));
  usage.used_bytes = used;
  SV_TRY(auto database, db_file_sizes(paths));
  usage.database_bytes = database;
  SV_TRY(auto resources_dir, paths::resources_dir_path(paths));
  SV_TRY(auto resources, dir_size(resources_dir));
  usage.resources_bytes = resources;
  SV_TRY(auto config_dir, paths::config_dir_path(paths));
  SV_TRY(auto settings_file, file_size_if_exists(config_dir / settings::kSettingsFileName));
  usage.settings_bytes = settings_file;
  return usage;
}

Result<StorageLocation> storage_location_info(const paths::AppPaths& paths) {
  SV_TRY(auto resolution, paths::read_storage_bootstrap(paths));
  StorageLocation location;
  location.data_dir = std::move(resolution.data_dir);
  location.default_dir = paths::environment_data_dir(paths);
  location.unavailable_dir = std::move(resolution.unavailable_dir);
  // Compares the fields of `location`, because `resolution.data_dir` has already been moved from.
  location.is_custom = paths::paths_differ(location.data_dir, location.default_dir);
  return location;
}

fs::path logs_dir(const paths::AppPaths& paths) { return paths.log_dir; }

Result<fs::path> ensure_app_dir(const paths::AppPaths& paths, bool logs) {
  fs::path dir;
  if (logs) {
    dir = logs_dir(paths);
  } else {
    SV_TRY(auto data_dir, paths::resolve_data_dir(paths));
    dir = std::move(data_dir);
  }
  std::error_code ec;
  // A directory that already exists is not an error here, so repeated calls are fine.
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error(ec, "failed to create directory " + core::fs::path_utf8(dir)));
  return dir;
}

}  // namespace sv::core::retention
