// The guarded read on Windows: devices, folders and pipes in a file's place.

#include <windows.h>

#include <gtest/gtest.h>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/fs/win32.h"
#include "testing/temp_dir.h"

namespace sv::core::fs {
namespace {

TEST(ReadGuardedFileWindows, ReadsOnlyFilesOnADisk) {
  sv::testing::TempDir dir;
  sv::testing::write_file(dir / "十 字节", "0123456789");
  std::filesystem::create_directory(dir / "folder");
  // A pipe server whose one instance is taken: opening it would wait, were
  // the open not refused at once.
  const UniqueHandle pipe(::CreateNamedPipeW(L"\\\\.\\pipe\\skelvoran-guarded-read-test",
                                             PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0,
                                             nullptr));
  ASSERT_TRUE(pipe);
  struct Case {
    std::filesystem::path path;
    std::uint64_t limit;
    bool found;
    std::string expected;  // the text or the start of the error
  };
  const Case cases[] = {
      {dir / "十 字节", 10, true, "0123456789"},
      {dir / "十 字节", 9, false, "larger than 9 bytes"},
      {dir / "folder", kMaxStateFileBytes, false, "not a regular file"},
      {dir / "NUL", kMaxStateFileBytes, false, "not a regular file"},
      {L"\\\\.\\pipe\\skelvoran-guarded-read-test", kMaxStateFileBytes, false, ""},
  };
  for (const Case& c : cases) {
    const auto read = read_guarded_file(c.path, c.limit);
    if (c.found) {
      EXPECT_EQ(read, Result<std::string>(c.expected));
    } else {
      ASSERT_FALSE(read) << fs::path_utf8(c.path);
      EXPECT_EQ(read.error().full().rfind(c.expected, 0), 0u) << read.error().full();
    }
  }
}

TEST(ReadGuardedFileWindows, OnlyAMissingFileIsAbsent) {
  sv::testing::TempDir dir;
  using Answer = Result<std::optional<std::string>>;
  EXPECT_EQ(read_guarded_file_if_present(dir / "nope", 10), Answer(std::nullopt));
  EXPECT_EQ(read_guarded_file_if_present(dir / "no folder" / "nope", 10), Answer(std::nullopt));
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(read_guarded_file_if_present(dir / "folder", 10), Answer(fail("not a regular file")));
}

}  // namespace
}  // namespace sv::core::fs
