#pragma once

// Moving resource files (images, thumbnails, icons) between trees for the
// restore, the merge and the partial backup. Links are never followed:
// only regular files are copied.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/backup/staging_dir.h"
#include "core/error.h"

namespace sv::core::backup {

// Copies the tree of `source` into a new staging folder inside `parent`;
// a missing source gives an empty folder. Blocking.
[[nodiscard]] Result<core::fs::PrivateDir> stage_backup_resources(
    const std::filesystem::path& parent, const std::filesystem::path& source);

// Copies each regular file of `source` whose counterpart under `target` does
// not exist yet; answers how many. Existing files are never overwritten.
[[nodiscard]] Result<std::uint64_t> copy_missing_resources(const std::filesystem::path& source,
                                                           const std::filesystem::path& target);

// Writes "{}" to `settings_file`, creates `target_dir` and places each
// listed regular file below `source_root` at its relative path under
// `target_dir`: a hard link where possible, a copy otherwise. Other listed
// paths are passed over.
[[nodiscard]] Result<void> stage_partial_backup_resources(
    const std::filesystem::path& settings_file, const std::filesystem::path& target_dir,
    const std::vector<std::filesystem::path>& files, const std::filesystem::path& source_root);

// Copies one file, creating the target's folders and replacing the target.
[[nodiscard]] Result<void> copy_resource_file(const std::filesystem::path& source,
                                              const std::filesystem::path& target);

}  // namespace sv::core::backup
