// The parts of the descriptor helpers that POSIX and the Windows C runtime
// share; opening a pipe and writing to one differ (fd.cpp, fd_win.cpp).

#include "core/fs/fd.h"

#include <unistd.h>

#include <system_error>

namespace sv::core::fs {

std::string errno_text(int code) { return std::generic_category().message(code); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UniqueFd::close() { return ::close(release()) == 0; }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::optional<std::size_t> written = write_some(fd, bytes);
    if (!written || *written == 0) {
      const int code = written ? EAGAIN : errno;  // a full non-blocking descriptor
      auto failure = fail(errno_text(code));
      errno = code;
      return failure;
    }
    bytes.remove_prefix(*written);
  }
  return {};
}

bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace sv::core::fs
