#pragma once

// A child process whose standard input and output are pipes to this
// process; its standard error is discarded.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace sv::os::x11 {

// An owned file descriptor, closed when it goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

struct PipedChild {
  pid_t pid = -1;
  UniqueFd input;   // the child's standard input
  UniqueFd output;  // the child's standard output
};

// Starts `executable` with `arguments` (the program path goes in front).
[[nodiscard]] Result<PipedChild> spawn_piped(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments);

// One write of as much of `bytes` as the descriptor takes now (0 when a
// non-blocking descriptor is full); nothing when it failed, also when the
// reader has gone (which never raises SIGPIPE).
[[nodiscard]] std::optional<std::size_t> write_some(int fd, std::string_view bytes);

// Writes all of `bytes` to a blocking descriptor; false when that failed.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Reads exactly `size` bytes; false at an error or the end of the input.
[[nodiscard]] bool read_exact(int fd, char* out, std::size_t size);

}  // namespace sv::os::x11
