/*
 * Checks the POSIX side of the local-path lookup: reading mount points out of mountinfo text,
 * sorting file-system types into remote and local, and probing real paths. The fixture builds a
 * folder tree with links and presents an ordinary subfolder as a network mount, so no real share
 * is needed. The table of paths is run against that made-up mount list; the last test calls the
 * overload that takes only the text.
 */
#include "core/clipboard/local_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

namespace stdfs = std::filesystem;

TEST(LocalPath, ParsesMountinfo) {
  // The mount point is the fifth field of a line and the type is the first field after the lone
  // "-". "\040" is the octal escape for a space, so "/mnt/my\040share" must come out as "/mnt/my
  // share".
  const std::string_view mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "35 22 0:31 / /net rw,relatime shared:20 - autofs /etc/auto.net rw,fd=7\n"
      "40 22 0:40 / /mnt/my\\040share rw - cifs //server/share rw\n"
      "41 22 0:41 / /mnt/nfs rw,relatime - nfs4 server:/export rw\n"
      "broken line\n";
  EXPECT_EQ(
      parse_mountinfo(mountinfo),
      (std::vector<MountPoint>{
          {"/", "ext4"}, {"/net", "autofs"}, {"/mnt/my share", "cifs"}, {"/mnt/nfs", "nfs4"}}));
}

TEST(LocalPath, KnowsRemoteFileSystems) {
  for (const std::string_view type :
       {"nfs", "nfs4", "cifs", "smb3", "autofs", "fuse.sshfs", "9p"}) {
    EXPECT_TRUE(is_remote_fs_type(type)) << type;
  }
  for (const std::string_view type :
       {"ext4", "btrfs", "xfs", "tmpfs", "vfat", "fuseblk", "overlay"}) {
    EXPECT_FALSE(is_remote_fs_type(type)) << type;
  }
}

class LocalPathFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(dir_ / "local" / "sub");
    sv::testing::write_file(dir_ / "local" / "file.txt", "x");
    stdfs::create_directories(dir_ / "share" / "inner");
    stdfs::create_directory_symlink(dir_ / "share", dir_ / "local" / "to-share");
    // A relative link target is resolved from the folder that holds the link, so this one leads to
    // local/sub.
    stdfs::create_directory_symlink("sub", dir_ / "local" / "to-sub");
    stdfs::create_symlink(dir_ / "missing", dir_ / "local" / "dangling");
    // This link names itself, so following it never reaches a file and the lookup has to give up.
    stdfs::create_symlink("loop", dir_ / "local" / "loop");
  }
  // "share" counts as a network share mounted inside the temporary folder.
  [[nodiscard]] std::vector<MountPoint> mounts() const {
    // The share is listed by its canonical path, because a temporary folder can itself be reached
    // through a link and the mount point must match the resolved path.
    return {{"/", "ext4"}, {core::fs::path_utf8(stdfs::canonical(dir_ / "share")), "nfs"}};
  }
  [[nodiscard]] std::string at(std::string_view relative) const {
    return core::fs::path_utf8(stdfs::canonical(dir_.path()) / relative);
  }
  sv::testing::TempDir dir_;
};

TEST_F(LocalPathFiles, FindsExistingLocalPathsOnly) {
  // The share and its inner folder do exist on disk, so false for them can only come from the
  // mount list. The 7-byte text has a NUL after "/tmp"; a C string would end there and name a
  // different path.
  const std::pair<std::string, bool> cases[] = {
      {at("local"), true},
      {at("local/file.txt"), true},
      {at("local/sub/../file.txt"), true},
      {at("local/./sub"), true},
      {at("local/to-sub"), true},
      {at("local/to-sub/../file.txt"), true},  // ".." after a link leaves the link's target
      {at("local/nothing"), false},
      {at("local/dangling"), false},
      {at("local/loop"), false},
      {at("share"), false},
      {at("share/inner"), false},
      {at("local/to-share/inner"), false},  // a link into the share is not followed
      {"relative/path", false},
      {"", false},
      {"/", true},
      {R"(\\server\share\file)", false},
      {R"(C:\Windows)", false},
      {std::string("/tmp\0/x", 7), false},
  };
  for (const auto& [text, exists] : cases) {
    EXPECT_EQ(is_existing_local_path(text, mounts()), exists) << text;
  }
}

TEST_F(LocalPathFiles, UsesTheProcessMountTable) {
  // This holds only while the temporary folder lies on a file system that counts as local.
  EXPECT_TRUE(is_existing_local_path(at("local/file.txt")));
  EXPECT_FALSE(is_existing_local_path(at("local/none")));
}

}  // namespace
}  // namespace sv::core::clipboard
