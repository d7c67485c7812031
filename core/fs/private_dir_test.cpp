/*
 * Follows two folders through one block: the first changes handles and must be gone when the block
 * ends, the second is released and must outlast it. Their paths are kept outside the block, so
 * they can be checked after the destructors have run. A final case asks for a folder under a
 * parent that cannot be created.
 */
#include "core/fs/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "testing/temp_dir.h"

namespace sv::core::fs {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kTarget = "skelvoran_core::test";

TEST(PrivateDir, IsTheUsersAloneAndGoesUnlessReleased) {
  sv::testing::TempDir parent;
  stdfs::path removed;
  stdfs::path kept;
  {
    auto first =
        PrivateDir::create(parent / "missing" / "parent", "Skelvoran-2.1.0-updater-", kTarget);
    ASSERT_TRUE(first) << first.error().full();
    const std::string name = first->path().filename().string();
    EXPECT_EQ(name.rfind("Skelvoran-2.1.0-updater-", 0), 0U) << name;
    EXPECT_EQ(name.size(), std::string_view("Skelvoran-2.1.0-updater-").size() + 6);
    struct stat info {};
    ASSERT_EQ(::stat(first->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    // Content below the folder means the removal has to be recursive.
    sv::testing::write_file(*first / "inner" / "file", "x");
    removed = first->path();

    // A move hands the folder on; the moved-from handle removes nothing.
    std::optional<PrivateDir> moved(std::move(*first));
    EXPECT_TRUE(stdfs::exists(removed));

    auto second = PrivateDir::create(parent.path(), "Skelvoran-2.1.0-updater-", kTarget);
    ASSERT_TRUE(second) << second.error().full();
    EXPECT_NE(second->path(), removed);
    kept = second->release();
    // The empty path is what tells the destructor to leave the folder alone.
    EXPECT_TRUE(second->path().empty());
  }
  EXPECT_FALSE(stdfs::exists(removed));
  EXPECT_TRUE(stdfs::is_directory(kept));

  sv::testing::write_file(parent / "a-file", "x");
  // A plain file stands where the parent should be, so creation fails before a name is drawn.
  const auto refused = PrivateDir::create(parent / "a-file", ".tmp", kTarget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().rfind("failed to create ", 0), 0U) << refused.error().full();
}

}  // namespace
}  // namespace sv::core::fs
