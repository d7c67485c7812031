#pragma once

// Turning a backup file into a folder of plain files: identification, the
// container's seal, and extraction of the payload (this program's ZIP or
// Quorvane's gzip-compressed tar) with strict checks: every entry path stays
// inside the folder, links, devices and other special entries are refused,
// and the number of entries and their decompressed size are bounded.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/backup/container.h"
#include "core/backup/staging_dir.h"
#include "core/error.h"

namespace sv::core::backup {

enum class ImportOrigin : std::uint8_t {
  Own,       // a ZIP payload; the folder holds manifest.json, db/clipboard.db, config/settings.json
  Quorvane,  // a gzip-compressed tar payload; nothing is guaranteed
};

struct StagedImport {
  core::fs::PrivateDir dir;  // removed with its content when the value goes away
  ImportOrigin origin = ImportOrigin::Own;
};

struct ExtractLimits {
  std::uint64_t max_total_bytes = std::uint64_t{16} << 30;  // decompressed, all entries
  std::uint64_t max_entries = 500000;
};

inline constexpr std::string_view kInvalidEntryPath = "备份文件里有无效的路径";
inline constexpr std::string_view kUnsupportedEntry = "备份文件里有不支持的条目";
inline constexpr std::string_view kPayloadTooLarge = "备份文件解压后超出大小限制";
inline constexpr std::string_view kTooManyEntries = "备份文件里的条目过多";
inline constexpr std::string_view kMissingManifest = "备份文件缺少 manifest.json";
inline constexpr std::string_view kMissingDatabase = "备份文件缺少历史数据库";
inline constexpr std::string_view kMissingSettings = "备份文件缺少设置文件";

// The whole file: "failed to open backup {path}" or "failed to read backup
// {path}" with the cause.
[[nodiscard]] Result<std::string> read_backup_file(const std::filesystem::path& path);

// Extracts the payload of an identified file into a new staging folder in
// `staging_parent`. A bare archive is its own payload, and so is what
// follows the header of a container that declares itself plain; any other
// container's payload is opened with the password. The origin follows from the
// payload's first bytes. On failure nothing of the folder remains. Blocking.
[[nodiscard]] Result<StagedImport> extract_backup(std::string_view file,
                                                  const Identified& identified,
                                                  std::optional<std::string_view> password,
                                                  const std::filesystem::path& staging_parent,
                                                  const ExtractLimits& limits = {});

}  // namespace sv::core::backup
