#pragma once

// The image files of deleted image items: their size on disk and their
// removal. A name is removed only when no remaining item refers to it (two
// items may share one file when their content is the same picture).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::retention {

// Origin plus thumbnail bytes; a missing file counts 0.
[[nodiscard]] std::uint64_t image_files_size(const std::filesystem::path& images_dir,
                                             std::string_view name);

// Removes the origin, then the thumbnail (a file already gone counts as
// removed); after both, the shard folders if they became empty.
[[nodiscard]] Result<void> remove_image_files(const std::filesystem::path& images_dir,
                                              std::string_view name);

// The names among `names` that no item of the database refers to any more,
// each once.
[[nodiscard]] Result<std::vector<std::string>> unreferenced_image_names(
    SQLite::Database& db, const std::vector<std::string>& names);

// For each name: counts its bytes, then removes its files; a failure is
// logged at WARN as "<log_prefix> <name> failed: <error>" under `log_target`
// and the walk goes on. Answers the bytes counted.
std::uint64_t delete_image_files_for_rows(const std::filesystem::path& images_dir,
                                          const std::vector<std::string>& names,
                                          std::string_view log_target, std::string_view log_prefix);

}  // namespace sv::core::retention
