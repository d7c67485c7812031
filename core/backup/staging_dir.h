#pragma once

// The backup code's working folders: private folders named ".tmp" and six
// random characters inside a given parent (the data directory, never the
// shared temporary folder, since decrypted payloads and database copies pass
// through them).

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/fs/private_dir.h"
#include "core/log/targets.h"

namespace sv::core::backup {

inline constexpr std::string_view kStagingPrefix = ".tmp";

[[nodiscard]] inline Result<fs::PrivateDir> create_staging_dir(
    const std::filesystem::path& parent) {
  return fs::PrivateDir::create(parent, kStagingPrefix, log::target::kBackup);
}

}  // namespace sv::core::backup
