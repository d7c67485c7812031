#pragma once

// File descriptors (POSIX's, or the C runtime's on Windows): an owning holder,
// the system's text for an errno value, opening a file by its path, and reads
// and writes that finish the whole job.

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace sv::core::fs {

// The system's text for an errno value: "No such file or directory".
[[nodiscard]] std::string errno_text(int code = errno);

// An owned file descriptor, closed when it goes away. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor, if any, ignoring the result.
  void reset();
  // Closes now and tells whether that worked: a failing close can mean
  // written data was lost. errno holds the cause.
  [[nodiscard]] bool close();

 private:
  int fd_ = -1;
};

// Both ends of a pipe, closed on exec (a child gets an end by dup2); on
// Windows not inherited.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Fails with "pipe: <reason>".
[[nodiscard]] Result<Pipe> open_pipe();

// Opens `path` with open(2)'s `flags` and `mode`; the descriptor is never
// handed to a child process. On Windows the name reaches the C runtime as
// UTF-16 and the file is opened in binary mode. -1 with errno at a failure.
[[nodiscard]] int open_fd(const std::filesystem::path& path, int flags, int mode = 0644);

// O_NOFOLLOW where the system has it. Windows has none: creating a symbolic
// link there takes a right that an ordinary user lacks.
#ifdef O_NOFOLLOW
inline constexpr int kOpenNoFollow = O_NOFOLLOW;
#else
inline constexpr int kOpenNoFollow = 0;
#endif

// Flushes what was written to the file to the disk (fsync, or _commit on
// Windows, where the descriptor must be open for writing). errno holds the
// cause of a failure.
[[nodiscard]] bool sync_fd(int fd);

// One write of as much of `bytes` as the descriptor takes now (0 when a
// non-blocking descriptor is full); nothing when it failed, also when the
// reader has gone (which never raises SIGPIPE). errno holds the cause.
[[nodiscard]] std::optional<std::size_t> write_some(int fd, std::string_view bytes);

// Writes all of `bytes` to a blocking descriptor. A failure carries the
// system's text, and errno still holds its code.
[[nodiscard]] Result<void> write_all(int fd, std::string_view bytes);

// Reads exactly `size` bytes; false at an error or the end of the input.
[[nodiscard]] bool read_exact(int fd, char* out, std::size_t size);

}  // namespace sv::core::fs
