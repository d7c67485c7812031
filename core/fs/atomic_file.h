#pragma once

// Writing state files so that a crash or a full disk never leaves a half-written
// file: the bytes go to a temporary sibling (the target's extension replaced by
// "json.tmp"), are flushed to disk, the sibling is renamed over the target and
// the directory is flushed. On any failure the previous file stays as it was.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "core/error.h"

namespace sv::core::fs {

enum class AtomicWriteStage {
  Create,   // the temporary file could not be created
  Write,    // writing or flushing it failed
  Promote,  // renaming it over the target (or flushing the directory) failed
};

struct AtomicWriteError {
  AtomicWriteStage stage;
  std::filesystem::path tmp_path;
  std::error_code cause;
};

// Who may read the written file.
enum class FileAccess {
  Shared,     // the usual state file: readable by others (0644 before the umask)
  OwnerOnly,  // a secret: the temporary file is created new with mode 0600, so
              // the bytes are never readable by others, not even for a moment
};

// "settings.json" -> "settings.json.tmp"; "foo" -> "foo.json.tmp".
[[nodiscard]] std::filesystem::path tmp_sibling(const std::filesystem::path& target);

[[nodiscard]] tl::expected<void, AtomicWriteError> write_file_atomically(
    const std::filesystem::path& target, std::string_view bytes,
    FileAccess access = FileAccess::Shared);

// The same, with the failure as an Error: "failed to write {tmp}: {cause}" and
// the like.
[[nodiscard]] Result<void> write_file_atomically_or_error(const std::filesystem::path& target,
                                                          std::string_view bytes);

// Reads a whole file this process has just written itself (a scratch file
// of its own). Anything else is read with read_guarded_file
// (core/fs/guarded_read.h).
[[nodiscard]] tl::expected<std::string, std::error_code> read_file(
    const std::filesystem::path& path);

}  // namespace sv::core::fs
