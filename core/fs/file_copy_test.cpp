#include "core/fs/file_copy.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::core::fs {
namespace {

using sv::testing::read_file;
using sv::testing::TempDir;
using sv::testing::write_file;

TEST(CopyFileReplacing, CreatesOrReplacesTheTarget) {
  TempDir dir;
  write_file(dir / "from", "new");
  EXPECT_FALSE(copy_file_replacing(dir / "from", dir / "fresh"));
  EXPECT_EQ(read_file(dir / "fresh"), "new");
  // A file of the same folder (and so of the same drive) is replaced.
  write_file(dir / "to", "older and longer");
  EXPECT_FALSE(copy_file_replacing(dir / "from", dir / "to"));
  EXPECT_EQ(read_file(dir / "to"), "new");
}

TEST(CopyFileReplacing, AMissingSourceFailsAndLeavesTheTarget) {
  TempDir dir;
  write_file(dir / "to", "kept");
  EXPECT_TRUE(copy_file_replacing(dir / "missing", dir / "to"));
  EXPECT_EQ(read_file(dir / "to"), "kept");
}

}  // namespace
}  // namespace sv::core::fs
