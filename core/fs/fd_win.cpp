// Opening files, pipes and writes of C runtime descriptors on Windows.

#include "core/fs/fd.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

namespace sv::core::fs {

int open_fd(const std::filesystem::path& path, int flags, int mode) {
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}

bool sync_fd(int fd) { return ::_commit(fd) == 0; }

Result<Pipe> open_pipe() {
  int ends[2];
  if (::_pipe(ends, 65536, _O_BINARY | _O_NOINHERIT) != 0) return fail("pipe: " + errno_text());
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::optional<std::size_t> write_some(int fd, std::string_view bytes) {
  // The C runtime writes at most an unsigned int at once; pipes block.
  const auto size = static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), 1U << 30));
  const int n = ::_write(fd, bytes.data(), size);
  if (n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

}  // namespace sv::core::fs
