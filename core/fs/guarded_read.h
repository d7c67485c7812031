#pragma once

// Reading a file that this process did not just write itself: a state file,
// an image of the history, a desktop entry, an icon. Someone else may have
// put anything in its place (a FIFO, a link to a device, a file of
// gigabytes), and none of that may hang or exhaust the reader: only a
// regular file (a symbolic link to one counts) of at most `max_bytes` bytes
// is read. Opening never blocks, so a FIFO or a device in its place is
// refused instead of waited on or read without end, and a file that grows
// past the limit while it is read is refused too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/fs/fd.h"

namespace sv::core::fs {

// The most a state file of the data directory may hold to be read at all:
// far above what the program writes (a settings file holds a few kilobytes),
// and small enough that a planted file cannot make the start take minutes.
inline constexpr std::uint64_t kMaxStateFileBytes = std::uint64_t{8} * 1024 * 1024;

// Opens the file for reading, never blocking, and only when it is a regular
// file; for readers that stream it rather than read it whole. The size limit
// is the caller's to keep. Errors: the system's text or "not a regular file".
[[nodiscard]] Result<UniqueFd> open_guarded_file(const std::filesystem::path& path);

// The whole file. Errors: the system's text ("No such file or directory"),
// "not a regular file" or "larger than {max_bytes} bytes".
[[nodiscard]] Result<std::string> read_guarded_file(const std::filesystem::path& path,
                                                    std::uint64_t max_bytes);

// The same, with nothing at `path` (or a link that leads nowhere) answered as
// no bytes rather than as an error.
[[nodiscard]] Result<std::optional<std::string>> read_guarded_file_if_present(
    const std::filesystem::path& path, std::uint64_t max_bytes);

namespace detail {

// A regular file opened for a guarded read, with its size at the opening.
struct OpenedRegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};
// Why the opening failed: nothing at the path, or the text of the failure
// ("not a regular file" when something else stands there).
struct GuardedOpenError {
  bool missing = false;
  std::string text;
};

// The platform's half (guarded_read.cpp on POSIX, guarded_read_win.cpp on
// Windows): opens `path` without blocking, only when it is a regular file.
[[nodiscard]] tl::expected<OpenedRegularFile, GuardedOpenError> open_regular_file(
    const std::filesystem::path& path);

}  // namespace detail

}  // namespace sv::core::fs
