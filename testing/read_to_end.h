#pragma once

// Test support: everything a descriptor gives until its end (a pipe from a
// child, a file), on POSIX and with the C runtime of Windows.

#include <unistd.h>

#include <cerrno>
#include <string>

namespace sv::testing {

inline std::string read_to_end(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace sv::testing
