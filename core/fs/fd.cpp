#include "core/fs/fd.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

namespace sv::core::fs {

std::string errno_text(int code) { return std::system_category().message(code); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UniqueFd::close() { return ::close(release()) == 0; }

Result<Pipe> open_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail("pipe: " + errno_text());
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::optional<std::size_t> write_some(int fd, std::string_view bytes) {
  // A reader that went away must fail the write, not end this process: the
  // SIGPIPE it raises for this thread is blocked and then taken back.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  ssize_t n = 0;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  const int write_error = errno;
  if (n < 0 && write_error == EPIPE) {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = write_error;
  if (n < 0) {
    if (write_error == EAGAIN || write_error == EWOULDBLOCK) return 0;
    return std::nullopt;
  }
  return static_cast<std::size_t>(n);
}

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
