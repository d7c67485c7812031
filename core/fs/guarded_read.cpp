// Opening for a guarded read on POSIX.

#include "core/fs/guarded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sv::core::fs::detail {

tl::expected<OpenedRegularFile, GuardedOpenError> open_regular_file(
    const std::filesystem::path& path) {
  const auto failure = [](int code) {
    return tl::unexpected(GuardedOpenError{code == ENOENT, errno_text(code)});
  };
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes
  // nothing for a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return failure(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) return tl::unexpected(GuardedOpenError{false, "not a regular file"});
  return OpenedRegularFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace sv::core::fs::detail
