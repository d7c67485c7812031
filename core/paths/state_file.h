#pragma once

// File helpers shared by the small JSON state files of the data directory
// (the storage manifest, the window geometry file) and their messages.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::core::paths {

// A path as text for messages and logs: bytes that are not UTF-8 are shown
// as U+FFFD.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

// Whether anything can be queried at `path` (symbolic links followed).
[[nodiscard]] bool entry_exists(const std::filesystem::path& path);

// The whole file as UTF-8 text, read as fs::read_guarded_file reads (a regular
// file within the size limit, never blocking). The error is the system
// error, "not a regular file", "larger than {} bytes" or "stream did not
// contain valid UTF-8"; callers put their own message in front of it.
[[nodiscard]] Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` through its temporary sibling (the name with
// its extension replaced by "json.tmp") and a rename, so that a reader sees
// the old file or the new one, never a partial one. Errors:
// "failed to write {tmp}" or "failed to promote {tmp} to {path}", with the
// system error as cause.
[[nodiscard]] Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// `cause` (a system error) under the message `outer`.
[[nodiscard]] Error system_error(std::string outer, const std::error_code& cause);

}  // namespace sv::core::paths
