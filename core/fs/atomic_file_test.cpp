#include "core/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::core::fs {
namespace {

using sv::testing::read_file;
using sv::testing::TempDir;
using sv::testing::write_file;

TEST(TmpSibling, ReplacesTheExtension) {
  EXPECT_EQ(tmp_sibling("/d/settings.json"), "/d/settings.json.tmp");
  EXPECT_EQ(tmp_sibling("/d/watchdog-stop"), "/d/watchdog-stop.json.tmp");
}

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir / "state.json";
  write_file(target, "old");
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(tmp_sibling(target)));
}

#ifndef _WIN32
// The mode bits of a file, without the file type.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WriteFileAtomically, OwnerOnlyFilesAreNeverReadableByOthers) {
  TempDir dir;
  const auto target = dir / "secret.json";
  // A temporary file of an earlier, interrupted run, readable by everyone:
  // reusing it would keep that mode.
  write_file(tmp_sibling(target), "stale");
  ASSERT_EQ(::chmod(tmp_sibling(target).c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomically(target, "key", FileAccess::OwnerOnly));
  EXPECT_EQ(read_file(target), "key");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(std::filesystem::exists(tmp_sibling(target)));
}
#endif

TEST(WriteFileAtomically, FailedCreateLeavesTheOldFile) {
  TempDir dir;
  const auto target = dir / "state.json";
  write_file(target, "old");
  // A folder where the temporary file should go cannot be opened as a file.
  std::filesystem::create_directories(tmp_sibling(target) / "blocker");
  const auto r = write_file_atomically(target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, AtomicWriteStage::Create);
  EXPECT_EQ(read_file(target), "old");
}

TEST(WriteFileAtomically, FailedRenameKeepsTargetAndRemovesTemporary) {
  TempDir dir;
  const auto target = dir / "state.json";
  // A non-empty folder at the target cannot be replaced by a file.
  write_file(target / "kept", "old");
  const auto r = write_file_atomically_or_error(target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "failed to promote " + path_utf8(tmp_sibling(target)) + " to " + path_utf8(target));
  EXPECT_EQ(read_file(target / "kept"), "old");
  EXPECT_FALSE(std::filesystem::exists(tmp_sibling(target)));
}

TEST(WriteFileAtomically, MissingFolderFailsAtCreate) {
  TempDir dir;
  const auto r = write_file_atomically(dir / "missing" / "state.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, AtomicWriteStage::Create);
  EXPECT_EQ(r.error().cause, std::errc::no_such_file_or_directory);
}

TEST(ReadFile, ReadsBytesAndReportsMissing) {
  TempDir dir;
  write_file(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(*fs::read_file(dir / "f"), std::string("a\0b", 3));
  EXPECT_FALSE(fs::read_file(dir / "nope"));
}

}  // namespace
}  // namespace sv::core::fs
