#pragma once

// Writing a backup file: the payload ZIP archive with the manifest, the
// database, the resource files and the settings file, stored plain or sealed
// in the container, and moved onto the target only once it is complete.
// Also the file helpers that the import side shares: reading a JSON file and
// moving or removing a database with its "-wal" and "-shm" companions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/backup/manifest.h"
#include "core/error.h"
#include "core/json/node.h"

namespace sv::core::backup {

inline constexpr std::string_view kBackupExtension = "skelvoranbak";
inline constexpr std::string_view kPlainBackupWithPassword = "明文备份不应包含密码";
inline constexpr std::string_view kNoBackupTarget = "请选择备份保存位置";
inline constexpr std::string_view kWrongBackupExtension = "备份文件后缀必须是 .skelvoranbak";
inline constexpr std::string_view kPasswordTooShort = "备份密码至少需要 8 个字符";
static_assert(kWrongBackupExtension.ends_with(kBackupExtension));

// The export's checks of the target: an empty path is refused, another
// extension too (ASCII case ignored); a path without one gets
// ".skelvoranbak".
[[nodiscard]] Result<std::filesystem::path> backup_target_path(const std::filesystem::path& target);

// The export's password rule: a plain backup takes no password (an empty one
// is ignored); a protected one needs at least 8 characters (Unicode scalar
// values). Answers the password to seal with.
[[nodiscard]] Result<std::optional<std::string>> backup_password(
    const std::optional<std::string>& password, bool plain);

// The archive name of a file: the prefix and the relative path, each
// component a plain UTF-8 name, joined with "/".
[[nodiscard]] Result<std::string> backup_entry_name(const std::filesystem::path& prefix,
                                                    const std::filesystem::path& relative);

// Whether both name one place once resolved (each kept as it is when it
// cannot be resolved).
[[nodiscard]] bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether a file below the resources folder stays out of a backup: temporary
// names (".tmp", ".temp" at the end, ".tmp" at the start), ".DS_Store",
// names that are not UTF-8, and the cached file-type thumbnails under
// "clipboard-images/file-thumbnails".
[[nodiscard]] bool is_skipped_resource(const std::filesystem::path& relative);

struct BackupWriteRequest {
  std::filesystem::path db_file;
  std::filesystem::path resources_dir;
  std::filesystem::path settings_file;
  BackupManifest manifest;
  std::filesystem::path target;
  std::optional<std::string> password;
  bool plain = true;
};

// Builds the archive (entries: manifest.json, db/clipboard.db, resources/...,
// config/settings.json, each DEFLATE-compressed and dated 1980-01-01),
// seals it when a password is given, and moves it onto the target from a
// private folder beside it, readable by its owner only (mode 0600, plain or
// sealed); answers the size written. A sealed payload is built in memory
// only, so its plain bytes never reach a file. Blocking.
[[nodiscard]] Result<std::uint64_t> write_backup(const BackupWriteRequest& request);

// Reads a whole file as a JSON value: "failed to read {path}" or "failed to
// parse {path}", each with the cause.
[[nodiscard]] Result<json::Document> read_json_file(const std::filesystem::path& path);

// Moves the database and each companion that exists, replacing what stands
// at the target ("failed to move {from} to {to}").
[[nodiscard]] Result<void> move_database_files(const std::filesystem::path& from,
                                               const std::filesystem::path& to);
// Removes the database and the companions that exist ("failed to remove {path}").
[[nodiscard]] Result<void> remove_database_files(const std::filesystem::path& base);

}  // namespace sv::core::backup
