/*
 * Puts files, links, FIFOs and folders at a path and checks which are read, which are refused and
 * which count as absent. The first test uses the call that reports a missing file as an error, the
 * second the one that answers it with no value. No writer opens the FIFOs, so an open that waited
 * would hang the test instead of failing it.
 */
#include "core/fs/guarded_read.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::core::fs {
namespace {

using sv::testing::TempDir;
using sv::testing::write_file;

TEST(ReadGuardedFile, ReadsOnlyRegularFilesWithinTheLimitAndNeverBlocks) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // This device never ends. Without the check for a regular file it would be read up to the limit
  // and refused with the "larger than" text instead.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(dir / "ten", dir / "link");
  // The link exists but its target is never made, so following it fails just as a missing name
  // does.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::uint64_t limit;
    Result<std::string> expected;
  };
  // The ten-byte file is tried at 10 and at 9 to pin the boundary: a size equal to the limit is
  // read, one byte above it is refused.
  const Case cases[] = {
      {"ten", 10, std::string("0123456789")},
      {"link", 10, std::string("0123456789")},
      {"ten", 9, fail("larger than 9 bytes")},
      {"fifo", kMaxStateFileBytes, fail("not a regular file")},
      {"zero", kMaxStateFileBytes, fail("not a regular file")},
      {"folder", kMaxStateFileBytes, fail("not a regular file")},
      {"nope", kMaxStateFileBytes, fail("No such file or directory")},
      {"dangling", kMaxStateFileBytes, fail("No such file or directory")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_guarded_file(dir / c.name, c.limit), c.expected) << c.name;
  }
}

TEST(ReadGuardedFile, OnlyAMissingFileIsAbsent) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  using Answer = Result<std::optional<std::string>>;
  EXPECT_EQ(read_guarded_file_if_present(dir / "ten", 10),
            Answer(std::optional<std::string>("0123456789")));
  EXPECT_EQ(read_guarded_file_if_present(dir / "nope", 10), Answer(std::nullopt));
  EXPECT_EQ(read_guarded_file_if_present(dir / "dangling", 10), Answer(std::nullopt));
  // Something does stand at this path, so the answer must be an error and not the empty value.
  EXPECT_EQ(read_guarded_file_if_present(dir / "fifo", 10), Answer(fail("not a regular file")));
  // A /proc file tells no size before it is read: the limit still holds.
  EXPECT_EQ(read_guarded_file_if_present("/proc/self/maps", 16),
            Answer(fail("larger than 16 bytes")));
}

}  // namespace
}  // namespace sv::core::fs
