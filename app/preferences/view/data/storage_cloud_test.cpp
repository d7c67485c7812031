// Which folders get the cloud warning before the data directory moves
// there: whole components compared after full Unicode lower-casing, under a
// OneDrive root, under the profile's iCloud folder or named like a cloud
// client's folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/preferences/view/data/storage.h"
#include "core/fs/path_text.h"
#include "testing/scoped_env.h"

namespace sv::app::preferences::view {
namespace {

namespace fs = std::filesystem;

fs::path utf8_path(const char* text) { return core::fs::path_from_utf8(text); }

TEST(StorageCloudCheck, ComparesWholeComponentsInAnyCase) {
  const CloudSyncRoots roots{.roots = {utf8_path("/home/a/OneDrive"), utf8_path("/srv/ÄRCHIV")},
                             .profile = utf8_path("/home/a")};
  struct Case {
    const char* folder;
    bool asks;
  };
  for (const Case& c : {
           Case{"/home/a/onedrive/Data", true},
           Case{"/home/a/OneDrive", true},
           Case{"/home/a/OneDriveX", false},
           Case{"/home/a/One", false},
           Case{"/home/A/onedrive/Data", true},
           Case{"/home/a/Library/Mobile Documents/com~apple", true},
           Case{"/home/a/library/mobile documents", true},
           Case{"/home/a/Library/Mobile", false},
           Case{"/data/Sync/Google Drive/x", true},
           Case{"/data/Sync/GoogleDrive", false},
           Case{"/mnt/Dropbox", true},
           Case{"/mnt/DROPBOX/notes", true},
           Case{"/mnt/dropbox-archive", false},
           Case{"/media/iCloudDrive/Skelvoran", true},
           // Non-ASCII letters follow ICU's case mapping, not the C locale.
           Case{"/srv/ärchiv/data", true},
           Case{"/srv/ärchive", false},
           Case{"/Volumes/DROPBOX", true},
           Case{"/home/b/OneDrive", false},
       }) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(storage_folder_is_cloud(utf8_path(c.folder), roots), c.asks);
  }
}

TEST(StorageCloudCheck, FullCaseMappingAppliesToEveryComponent) {
  // "İ" lower-cases to "i" with a combining dot in full case mapping, so
  // it matches that spelling and not the plain letter.
  EXPECT_TRUE(storage_path_lies_under(utf8_path("/x/İNBOX/y"), utf8_path("/x/i\u0307nbox")));
  EXPECT_FALSE(storage_path_lies_under(utf8_path("/x/İNBOX/y"), utf8_path("/x/inbox")));
  EXPECT_TRUE(storage_path_lies_under(utf8_path("/Σ/a"), utf8_path("/σ")));
  // An empty root is no root.
  EXPECT_FALSE(storage_path_lies_under(utf8_path("/x"), fs::path()));
}

TEST(StorageCloudCheck, RootsComeFromTheSetVariablesAndHome) {
  // An empty value counts as unset (and is how Windows unsets one).
  const sv::testing::ScopedEnv one_drive("OneDrive", "/home/a/OneDrive");
  const sv::testing::ScopedEnv consumer("OneDriveConsumer", "");
  const sv::testing::ScopedEnv commercial("OneDriveCommercial", "/home/a/OneDrive - Firm");
  const sv::testing::ScopedEnv home("HOME", "/home/a");

  const CloudSyncRoots roots = cloud_sync_roots_from_environment();
  EXPECT_EQ(roots.roots, (std::vector<fs::path>{"/home/a/OneDrive", "/home/a/OneDrive - Firm"}));
  EXPECT_EQ(roots.profile, fs::path("/home/a"));
  EXPECT_TRUE(storage_folder_is_cloud("/home/a/onedrive - firm/x", roots));
}

}  // namespace
}  // namespace sv::app::preferences::view
