/*
 * Runs the descriptor helpers against real pipes and judges them by what the system reports:
 * whether a number is still open, which bytes come back, what errno holds. Each pipe test makes
 * its own pipe, so closing an end on purpose disturbs no other test.
 */
#include "core/fs/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace sv::core::fs {
namespace {

// Asks the system, not the wrapper. The answer holds only until the number is reused, so nothing
// may open a descriptor between the close and the check.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  Pipe pipe = open_pipe().value();
  const int fd = pipe.read.get();
  UniqueFd moved = std::move(pipe.read);
  EXPECT_FALSE(pipe.read);
  EXPECT_EQ(moved.get(), fd);
  UniqueFd other = std::move(pipe.write);
  const int other_fd = other.get();
  other = std::move(moved);  // closes the write end it held
  EXPECT_FALSE(is_open(other_fd));
  EXPECT_TRUE(is_open(fd));
  EXPECT_TRUE(other.close());
  EXPECT_FALSE(is_open(fd));
  EXPECT_FALSE(other);
}

TEST(WriteAll, PassesEveryByteAndReadExactTakesThemBack) {
  Pipe pipe = open_pipe().value();
  // The length 3 keeps the NUL, at which the bare literal would end. The 1003 bytes fit in the
  // pipe's buffer, so the write returns before anything reads.
  const std::string bytes = std::string("a\0b", 3) + std::string(1000, 'x');
  ASSERT_TRUE(write_all(pipe.write.get(), bytes));
  std::string back(bytes.size(), '\0');
  ASSERT_TRUE(read_exact(pipe.read.get(), back.data(), back.size()));
  EXPECT_EQ(back, bytes);
  // A read reports the end only once no write end is open; otherwise it would wait forever.
  pipe.write.reset();
  char extra = 0;
  EXPECT_FALSE(read_exact(pipe.read.get(), &extra, 1));  // the end of the input
}

TEST(WriteAll, AGoneReaderFailsWithoutEndingTheProcess) {
  Pipe pipe = open_pipe().value();
  pipe.read.reset();
  // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process, so
  // reaching the next line is part of the check.
  const auto written = write_all(pipe.write.get(), "lost");
  ASSERT_FALSE(written);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(written.error().message(), errno_text(EPIPE));
}

TEST(ErrnoText, IsTheSystemsText) {
  EXPECT_EQ(errno_text(ENOENT), "No such file or directory");
  errno = EACCES;
  EXPECT_EQ(errno_text(), "Permission denied");
}

}  // namespace
}  // namespace sv::core::fs
