#include "core/fs/fd.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace sv::core::fs {

int open_fd(const std::filesystem::path& path, int flags, int mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool sync_fd(int fd) { return ::fsync(fd) == 0; }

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

}  // namespace sv::core::fs
