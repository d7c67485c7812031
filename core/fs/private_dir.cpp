// Creating a private folder on POSIX.

#include "core/fs/private_dir.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/fs/fd.h"

namespace sv::core::fs::detail {

Result<bool> create_private_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(errno_text());
}

}  // namespace sv::core::fs::detail
