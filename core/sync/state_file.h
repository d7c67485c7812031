#pragma once

// Writing the files of the "sync" folder ("identity.json", "peers.json"):
// the bytes go to the sibling "<name>.json.tmp", which is flushed and renamed
// over the file, and the folder is flushed (core/fs/atomic_file.h).

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/fs/atomic_file.h"

namespace sv::core::sync {

// Fails with "failed to write <temporary file>" or "failed to replace
// <file>", the system's error as the cause; the old file then stays.
[[nodiscard]] Result<void> write_sync_file(const std::filesystem::path& path,
                                           std::string_view bytes, fs::FileAccess access);

}  // namespace sv::core::sync
