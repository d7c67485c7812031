#pragma once

// Moving the data directory on disk: checking the target, copying the moved
// entries, pointing the storage manifest at a directory, cleaning a partly
// filled target after a failure, and deleting the old copy after a switch.
//
// Moved entries, in copy order: "db", "resources", "config", "state". The
// default directory keeps "storage.json", "sync" and "extensions". Deleting
// never follows a link out of the directory being deleted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/interface_language.h"
#include "core/paths/app_paths.h"

namespace sv::core::retention {

inline constexpr std::string_view kDataContainerName = "SkelvoranData";
inline constexpr std::string_view kMovedEntries[] = {"db", "resources", "config", "state"};

// Stands in a move's target from before the first entry is copied until the
// manifest names the target: a target that holds it is an unfinished copy
// of a move that was cut short, which the next move replaces.
inline constexpr std::string_view kUnfinishedCopyMarker = ".skelvoran-move-unfinished";

// The refusals of a move target.
inline constexpr std::string_view kDirectoriesNested = "新旧数据目录不能互相包含";
inline constexpr std::string_view kTargetOfOtherEnvironment =
    "目标目录不是当前环境的 Skelvoran 数据目录";
inline constexpr std::string_view kTargetNotADataDirectory =
    "目标 Skelvoran 数据目录已存在且不是有效数据目录";

// The data directory under a folder the user picked.
[[nodiscard]] std::filesystem::path custom_data_dir(const std::filesystem::path& picked,
                                                    bool production);

// Refuses a picked folder inside the folder of the running executable (user
// error 20), also when the picked folder does not exist yet: its nearest
// existing ancestor is resolved and the rest appended.
[[nodiscard]] Result<void> check_outside_install_folder(const std::filesystem::path& picked,
                                                        const std::filesystem::path& executable,
                                                        InterfaceLanguage language);

// Bytes available to the caller on the disk of `dir`.
using FreeSpaceProbe = std::function<Result<std::uint64_t>(const std::filesystem::path& dir)>;
[[nodiscard]] Result<std::uint64_t> available_disk_space(const std::filesystem::path& dir);

struct MoveCheck {
  bool same = false;             // the target is the directory in use: nothing to do
  bool target_existed = false;   // for the clean-up after a failed copy
  bool unfinished_copy = false;  // the target is a cut-short copy of an earlier move
  std::uint64_t needed_bytes = 0;
};

// The checks before anything changes: containment, the target's identity or
// emptiness, an empty "db" folder there, and the free space.
[[nodiscard]] Result<MoveCheck> check_data_dir_move(const std::filesystem::path& current,
                                                    const std::filesystem::path& target,
                                                    const std::filesystem::path& default_dir,
                                                    bool production, InterfaceLanguage language,
                                                    const FreeSpaceProbe& free_space);

// Writes ".skelvoran-storage.json" (version 1, the environment, now).
[[nodiscard]] Result<void> write_storage_identity(bool production,
                                                  const std::filesystem::path& dir);

// Makes `dir` the data directory the manifest names and the paths resolve
// to; on failure the remembered resolution is unchanged.
[[nodiscard]] Result<void> ensure_storage_bootstrap(const paths::AppPaths& paths,
                                                    const std::filesystem::path& dir);

// Copies a tree; links inside are copied as what they point to, except links
// to folders, which are copied as files would be (never descended).
[[nodiscard]] Result<void> copy_storage_tree(const std::filesystem::path& source,
                                             const std::filesystem::path& destination);

// Deletes a folder with its contents (links removed, never followed) or a file.
[[nodiscard]] Result<void> remove_storage_path(const std::filesystem::path& path);

// Creates the target, marks it as an unfinished copy and copies every moved
// entry of `current` into it, replacing what stands there; then writes the
// identity when it has none. `finish_data_directory_copy` removes the mark
// once the manifest names the target.
[[nodiscard]] Result<void> copy_data_directory(const std::filesystem::path& current,
                                               const std::filesystem::path& target,
                                               bool production);

void finish_data_directory_copy(const std::filesystem::path& target);

// After a failed copy or switch: removes the moved entries from a target that
// existed before, or the whole target otherwise. Failures are logged.
void clean_partial_target(const std::filesystem::path& target, bool target_existed);

// Deletes the old copy after a switch: in the default directory every entry
// but "storage.json", "sync" and "extensions"; a custom directory whole, then
// its "SkelvoranData" container when that became empty.
[[nodiscard]] Result<void> delete_old_data_directory(const std::filesystem::path& old_dir,
                                                     const std::filesystem::path& default_dir);

}  // namespace sv::core::retention
