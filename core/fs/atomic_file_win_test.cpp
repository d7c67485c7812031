// The atomic write on Windows, where an open file can stand in the way of
// its replacement.

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>
#include <io.h>

#include <chrono>
#include <thread>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/fs/win32.h"
#include "testing/temp_dir.h"
#include "testing/wine.h"

namespace sv::core::fs {
namespace {

using sv::testing::read_file;
using sv::testing::TempDir;
using sv::testing::write_file;

// `share` is what the tests vary: it says what others may do while this handle is open. Without
// FILE_SHARE_DELETE the file cannot be replaced until the handle is closed.
UniqueHandle open_for_reading(const std::filesystem::path& path, DWORD share) {
  return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads on from the handle's current position. A failed read ends the loop just like the end of
// the file, so callers compare the text to notice it.
std::string read_rest(HANDLE file) {
  std::string out;
  char buffer[256];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  return out;
}

// Covers the rename with POSIX semantics: the name leads to the new bytes at once, while handles
// opened earlier stay with the old file.
TEST(WriteFileAtomicallyWindows, AReaderOfTheOldFileKeepsItWhileItIsReplaced) {
  if (sv::testing::running_under_wine()) {
    GTEST_SKIP() << "Wine 8 renames without POSIX semantics (FileRenameInfoEx fails with "
                    "ERROR_INVALID_PARAMETER) and refuses to replace a file that is open, even "
                    "with FILE_SHARE_DELETE";
  }
  TempDir dir;
  // A space and non-ASCII characters take the wide-character path through the whole write and
  // rename.
  const auto target = dir / "设置 文件.json";
  write_file(target, "old");
  // As this system's own readers open files, and as a reader that lets
  // others delete the file does.
  auto guarded = open_guarded_file(target);
  ASSERT_TRUE(guarded) << guarded.error().full();
  const UniqueHandle reader =
      open_for_reading(target, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(reader);

  const auto written = write_file_atomically(target, "new");
  ASSERT_TRUE(written) << written.error().cause.message();
  EXPECT_EQ(read_file(target), "new");
  // The handle has not been read yet, so it starts at the first byte and must yield the whole old
  // content.
  EXPECT_EQ(read_rest(reader.get()), "old");
  char head[3] = {};
  // The guarded file holds a C runtime descriptor, not a HANDLE, hence _read. The buffer has no
  // terminating zero, so the string below is built with its length.
  EXPECT_EQ(::_read(guarded->get(), head, sizeof head), 3);
  EXPECT_EQ(std::string(head, 3), "old");
  EXPECT_FALSE(std::filesystem::exists(tmp_sibling(target)));
  // Qualified, because the plain name read_file means the testing helper here.
  EXPECT_EQ(*fs::read_file(target), "new");
}

// The writer makes up to 20 attempts with 50 ms between them, about 950 ms of waiting in all, so a
// reader that closes after 200 ms leaves ample time for a later attempt to succeed.
TEST(WriteFileAtomicallyWindows, AReaderThatLetsGoSoonDelaysTheReplaceOnly) {
  TempDir dir;
  const auto target = dir / "state.json";
  write_file(target, "old");
  // Opened without leave to delete, as a scanner might, and closed soon.
  UniqueHandle reader = open_for_reading(target, FILE_SHARE_READ);
  ASSERT_TRUE(reader);
  std::thread closer([&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.reset();
  });
  const auto written = write_file_atomically(target, "new");
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  closer.join();
  ASSERT_TRUE(written) << written.error().cause.message();
  EXPECT_EQ(read_file(target), "new");
}

// The handle outlives all the attempts, so this test waits out the full retry time before the
// write gives up and deletes its temporary file.
TEST(WriteFileAtomicallyWindows, AReaderThatHoldsOnFailsTheReplaceAndKeepsTheOldFile) {
  TempDir dir;
  const auto target = dir / "state.json";
  write_file(target, "old");
  const UniqueHandle reader = open_for_reading(target, FILE_SHARE_READ);
  ASSERT_TRUE(reader);
  const auto written = write_file_atomically(target, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().stage, AtomicWriteStage::Promote);
  EXPECT_EQ(read_rest(reader.get()), "old");
  EXPECT_FALSE(std::filesystem::exists(tmp_sibling(target)));
}

TEST(WriteFileAtomicallyWindows, OwnerOnlyFilesNameTheUserAlone) {
  if (sv::testing::running_under_wine()) {
    GTEST_SKIP() << "Wine keeps no access lists of files: it answers one made from the Unix "
                    "mode bits";
  }
  TempDir dir;
  const auto target = dir / "secret.json";
  // A leftover temporary file with its own access list: the write has to delete it first, since
  // CREATE_NEW fails on an existing name.
  write_file(tmp_sibling(target), "stale");
  ASSERT_TRUE(write_file_atomically(target, "key", FileAccess::OwnerOnly));
  EXPECT_EQ(read_file(target), "key");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // dacl points into the descriptor's memory, so it is examined before LocalFree and only the
  // result is kept. A null list would mean access for everyone and counts as a failure.
  const bool one_entry = dacl != nullptr && dacl->AceCount == 1;
  ::LocalFree(descriptor);
  EXPECT_TRUE(one_entry);
}

}  // namespace
}  // namespace sv::core::fs
