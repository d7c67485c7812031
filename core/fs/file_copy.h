#pragma once

// Copying a file over whatever file is at the target.

#include <filesystem>
#include <system_error>

namespace sv::core::fs {

// Copies the regular file `from` to `to`, replacing a file already there.
// libstdc++'s copy_file with overwrite_existing cannot be used on Windows: it
// takes any two files of one drive for the same file (a Windows stat gives no
// inode number) and refuses with "File exists".
[[nodiscard]] std::error_code copy_file_replacing(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

}  // namespace sv::core::fs
