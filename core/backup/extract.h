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
#include "core/clipboard/image_files.h"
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

// Bounds that no real backup reaches, so that a crafted archive (a small file
// that inflates to gigabytes) is refused before it fills the data disk. The
// sizes that an archive declares are checked before anything is written, and
// the bytes actually inflated are counted against the same bounds while they
// are written, in case the declared sizes lie.
struct ExtractLimits {
  // Decompressed bytes of all entries together. The free space of the disk
  // that holds the staging folder, less `free_space_margin`, bounds them too.
  std::uint64_t max_total_bytes = std::uint64_t{16} << 30;
  std::uint64_t free_space_margin = std::uint64_t{256} << 20;
  std::uint64_t max_entries = 500000;
  // One entry: the backup writer keeps every entry below 4 GiB, and a
  // resource file of this program ("resources/...") is never larger than an
  // image file may be.
  std::uint64_t max_entry_bytes = (std::uint64_t{1} << 32) - 1;
  std::uint64_t max_resource_entry_bytes = clipboard::kMaxImageFileBytes;
  // Inflated bytes per stored byte, of one ZIP entry and of the whole
  // payload; DEFLATE itself reaches about 1,032 only on a run of one byte.
  // The first MiB of each is not held to it.
  std::uint64_t max_ratio = 1000;
};

inline constexpr std::string_view kInvalidEntryPath = "备份文件里有无效的路径";
inline constexpr std::string_view kUnsupportedEntry = "备份文件里有不支持的条目";
inline constexpr std::string_view kPayloadTooLarge = "备份文件解压后超出大小限制";
inline constexpr std::string_view kTooManyEntries = "备份文件里的条目过多";
inline constexpr std::string_view kMissingManifest = "备份文件缺少 manifest.json";
inline constexpr std::string_view kMissingDatabase = "备份文件缺少历史数据库";
inline constexpr std::string_view kMissingSettings = "备份文件缺少设置文件";
// The causes of these three name the entry, or the space needed and free.
inline constexpr std::string_view kEntryTooLarge = "备份文件里有超出大小限制的条目";
inline constexpr std::string_view kAbnormalRatio = "备份文件里有压缩比异常的条目";
inline constexpr std::string_view kNotEnoughSpace = "数据目录所在磁盘的空间不足以解压这个备份";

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
