// The private folder on Windows: an access list that names the user alone.

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/fs/private_dir.h"
#include "testing/temp_dir.h"
#include "testing/wine.h"

namespace sv::core::fs {
namespace {

TEST(PrivateDirWindows, NamesTheUserAloneAndGoesAway) {
  sv::testing::TempDir parent;
  std::filesystem::path removed;
  {
    auto dir =
        PrivateDir::create(parent / "下载 文件夹", "Skelvoran-updater-", "skelvoran_core::test");
    ASSERT_TRUE(dir) << dir.error().full();
    removed = dir->path();
    sv::testing::write_file(*dir / "inner" / "file", "x");
    // The skip returns from the whole test, so under Wine the checks below do not run; the
    // folder's handle is still destroyed on the way out.
    if (sv::testing::running_under_wine()) {
      GTEST_SKIP() << "Wine keeps no access lists of folders: it answers one made from the "
                      "Unix mode bits";
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_EQ(::GetNamedSecurityInfoW(removed.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    // The list lies inside the descriptor's memory, so its entries are counted before that is
    // freed. A null list counts as a failure, since Windows takes it to grant everyone full
    // access.
    const bool one_entry = dacl != nullptr && dacl->AceCount == 1;
    ::LocalFree(descriptor);
    EXPECT_TRUE(one_entry);
    // The protected flag means that no entries are inherited from the parent. It was copied out
    // earlier, so it may be read after the free.
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(removed));
}

// A file of the folder held open a moment longer (a scanner, the indexer, a
// database closing) does not leave the folder behind.
TEST(PrivateDirWindows, AFileHeldForAMomentDoesNotKeepTheFolder) {
  sv::testing::TempDir parent;
  std::filesystem::path removed;
  // Declared outside the block because the thread must still be running while the folder's handle
  // is destroyed at the block's end.
  std::thread releaser;
  {
    auto dir = PrivateDir::create(parent.path(), ".tmp", "skelvoran_core::test");
    ASSERT_TRUE(dir) << dir.error().full();
    removed = dir->path();
    sv::testing::write_file(*dir / "db" / "clipboard.db", "x");
    // Deletion is left out of the sharing flags, so removing the file fails for as long as this
    // handle is open.
    const HANDLE held =
        ::CreateFileW((*dir / "db" / "clipboard.db").c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The removal pauses 25 ms and then 50 ms between its first three attempts, so the third comes
    // at least 75 ms after the first, past the 60 ms hold.
    releaser = std::thread([held] {
      ::Sleep(60);
      ::CloseHandle(held);
    });
  }
  // A std::thread destroyed without a join would end the program.
  releaser.join();
  EXPECT_FALSE(std::filesystem::exists(removed));
}

}  // namespace
}  // namespace sv::core::fs
