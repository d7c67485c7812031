#pragma once

// The backup code's working folders: private folders named by a prefix and
// six random characters. Decrypted payloads and database copies pass through
// those inside the data directory (never the shared temporary folder); an
// export writes its file in one beside its target and renames it into place.
// A process ended early (killed, a crash, a power cut) leaves them behind:
// the start removes the data directory's, and the next export into a folder
// removes the export folders left there.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/fs/private_dir.h"
#include "core/log/targets.h"

namespace sv::core::backup {

inline constexpr std::string_view kStagingPrefix = ".tmp";
inline constexpr std::string_view kExportStagingPrefix = ".skelvoran-backup-";

[[nodiscard]] inline Result<fs::PrivateDir> create_staging_dir(
    const std::filesystem::path& parent) {
  return fs::PrivateDir::create(parent, kStagingPrefix, log::target::kBackup);
}

// At start, before any import or restore can run: the staging folders that an
// earlier process left in the data directory. Gives how many went.
inline std::uint64_t remove_stale_staging_dirs(const std::filesystem::path& data_dir) {
  return fs::remove_stale_private_dirs(data_dir, kStagingPrefix, log::target::kBackup);
}

// The folder an export writes its file in, beside the target; the export
// folders there that no running export owns are removed first.
[[nodiscard]] Result<fs::PrivateDir> create_export_staging_dir(const std::filesystem::path& parent);

}  // namespace sv::core::backup
