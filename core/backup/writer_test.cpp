/*
 * Exercises the backup writer end to end on real files in a temporary folder. The small checks of
 * target, password and entry name run first, without a file system. The fixture then lays out a
 * source tree with files that belong in a backup and files that don't, and its tests change one
 * field or two of a ready request, export, and read the result back through libzip or the import
 * side. Listings of the target's folder recur because a finished or failed export must leave no
 * staging folder behind. The last test covers the database move and removal helpers alone.
 */
#include "core/backup/writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <cstdlib>

#include "core/backup/backup_test_support.h"
#include "core/backup/extract.h"
#include "core/backup/staging_dir.h"
#include "core/process/kill_point.h"
#include "testing/temp_dir.h"

namespace sv::core::backup {
namespace {

namespace fs = std::filesystem;
using sv::testing::read_file;
using sv::testing::write_file;
using test_support::zip_entry_data;
using test_support::zip_entry_names;

TEST(BackupTarget, TakesOrAddsTheBackupExtension) {
  EXPECT_EQ(*backup_target_path("/d/history"), fs::path("/d/history.skelvoranbak"));
  // A matching extension in another case is accepted and the path keeps its spelling; nothing is
  // appended or lower-cased.
  EXPECT_EQ(*backup_target_path("/d/h.SKELVORANBAK"), fs::path("/d/h.SKELVORANBAK"));
  EXPECT_EQ(backup_target_path("/d/h.zip").error().message(), "备份文件后缀必须是 .skelvoranbak");
  EXPECT_EQ(backup_target_path("").error().message(), "请选择备份保存位置");
}

TEST(BackupPassword, CountsCharactersNotBytes) {
  struct Case {
    std::optional<std::string> password;
    bool plain;
    std::string error;  // empty: accepted
  };
  // The seven ideographs take 21 bytes in UTF-8, so a byte count would let them pass the minimum
  // of 8; one more character makes the password valid. A single space is a real password and is
  // refused for a plain backup, while an empty string counts as none there and as missing for a
  // protected one.
  const std::vector<Case> cases = {
      {std::nullopt, true, ""},
      {"", true, ""},
      {" ", true, std::string(kPlainBackupWithPassword)},
      {std::nullopt, false, std::string(kPasswordRequired)},
      {"", false, std::string(kPasswordRequired)},
      {"一二三四五六七", false, "备份密码至少需要 8 个字符"},
      {"一二三四五六七八", false, ""},
  };
  for (const Case& c : cases) {
    auto checked = backup_password(c.password, c.plain);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.password.value_or("(none)");
    } else {
      ASSERT_FALSE(checked.has_value()) << c.password.value_or("(none)");
      EXPECT_EQ(checked.error().message(), c.error);
    }
  }
}

TEST(BackupEntryName, JoinsPlainComponents) {
  const auto joined = backup_entry_name("resources", "a/b.png");
  ASSERT_TRUE(joined) << joined.error().full();
  EXPECT_EQ(*joined, "resources/a/b.png");
  // A parent component is refused rather than resolved, so an entry name can't climb out of its
  // prefix.
  EXPECT_EQ(backup_entry_name("resources", "../b").error().message(),
            "backup path contains unsupported component");
#ifndef _WIN32  // a Windows name is UTF-16, which always has a UTF-8 form
  EXPECT_EQ(backup_entry_name("resources", "a/\xff.png").error().message(),
            "backup path is not valid utf-8");
#endif
}

// Builds the source tree anew for each test and hands out a request for a plain, unsealed backup
// of it. Of the resource files only "ab.png" and "app.png" belong in the archive, which together
// with the manifest, database and settings gives the five entries the first test counts.
class WriteBackup : public ::testing::Test {
 protected:
  WriteBackup() {
    write_file(dir_ / "db/clipboard.db", "database bytes");
    write_file(dir_ / "config/settings.json", R"({"general":{}})");
    write_file(dir_ / "resources/clipboard-images/origin/ab/ab.png", "image");
    write_file(dir_ / "resources/app-icons/app.png", "icon");
    // One name for each skip rule: the two endings, the ".tmp" start and the exact name.
    for (std::string skipped : {"a.tmp", "b.temp", ".tmp123", ".DS_Store"}) {
      write_file(dir_ / "resources/app-icons" / skipped, "skip");
    }
    // The file name is an ordinary one, so only its folder can keep it out.
    write_file(dir_ / "resources/clipboard-images/file-thumbnails/x.png", "skip");
#ifndef _WIN32  // libstdc++ cannot create symbolic links on Windows
    // The link leads to an existing file with an unremarkable name, so its absence from the
    // archive shows that links are left out rather than followed.
    fs::create_symlink(dir_ / "config/settings.json", dir_ / "resources/app-icons/link.png");
#endif
  }
  BackupWriteRequest request(fs::path target) {
    BackupManifest manifest;
    manifest.app_name = "Skelvoran";
    manifest.encryption = "none";
    return {dir_ / "db/clipboard.db",
            dir_ / "resources",
            dir_ / "config/settings.json",
            manifest,
            std::move(target),
            std::nullopt,
            true};
  }
  sv::testing::TempDir dir_;
};

TEST_F(WriteBackup, PlainBackupIsTheArchiveWithEntriesInOrder) {
  const fs::path target = dir_ / "out/history.skelvoranbak";
  auto size = write_backup(request(target));
  ASSERT_TRUE(size.has_value()) << size.error().full();
  const std::string archive = read_file(target);
  EXPECT_EQ(*size, archive.size());
  EXPECT_EQ(archive.substr(0, 2), "PK");
  auto names = zip_entry_names(archive);
  // Stops the test here on a wrong count, since the iterator range below needs at least three
  // names.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.front(), "manifest.json");
  EXPECT_EQ(names[1], "db/clipboard.db");
  EXPECT_EQ(names.back(), "config/settings.json");
  // The order in which a directory walk yields files is unspecified, so the resource names are
  // sorted before the comparison; only the entries around them have fixed places.
  std::vector<std::string> resources(names.begin() + 2, names.end() - 1);
  std::sort(resources.begin(), resources.end());
  EXPECT_EQ(resources, (std::vector<std::string>{"resources/app-icons/app.png",
                                                 "resources/clipboard-images/origin/ab/ab.png"}));
  EXPECT_EQ(zip_entry_data(archive, "db/clipboard.db"), "database bytes");
  // The request sets no scope, and the key must then be missing from the JSON.
  EXPECT_EQ(zip_entry_data(archive, "manifest.json").find("\"scope\""), std::string::npos);
  EXPECT_EQ(test_support::folder_entries(dir_ / "out"),
            std::vector<std::string>{"history.skelvoranbak"});
}

TEST_F(WriteBackup, EntriesAreDeflatedAndDatedAtTheZipEpoch) {
  const fs::path target = dir_ / "history.skelvoranbak";
  ASSERT_TRUE(write_backup(request(target)).has_value());
  const std::string archive = read_file(target);
  zip_error_t error;
  zip_error_init(&error);
  // The source is created with a free flag of 0, so libzip reads the bytes in place and "archive"
  // has to outlive the handle.
  zip_t* zip = zip_open_from_source(
      zip_source_buffer_create(archive.data(), archive.size(), 0, &error), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    // ZIP times carry no zone and libzip reads them as local time, so converting back with
    // localtime_r gives the stored date in any zone. Year 80 counts from 1900 and day 0 is 1
    // January, hence 1980-01-01.
    std::tm local{};
    localtime_r(&stat.mtime, &local);
    EXPECT_EQ(local.tm_year, 80) << stat.name;
    EXPECT_EQ(local.tm_yday, 0) << stat.name;
  }
  zip_discard(zip);
  zip_error_fini(&error);
}

TEST_F(WriteBackup, ATargetInsideTheResourcesIsNotArchivedAndAFailureKeepsTheOldFile) {
  const fs::path inside = dir_ / "resources/self.skelvoranbak";
  ASSERT_TRUE(write_backup(request(inside)).has_value());
  // The second export matters here: only now does a finished backup already stand in the resources
  // folder that is being archived.
  ASSERT_TRUE(write_backup(request(inside)).has_value());
  for (const std::string& name : zip_entry_names(read_file(inside))) {
    EXPECT_EQ(name.find("self"), std::string::npos);
  }
  const fs::path target = dir_ / "kept.skelvoranbak";
  write_file(target, "old backup");
  auto broken = request(target);
  broken.db_file = dir_ / "db";  // a folder cannot be archived
  EXPECT_FALSE(write_backup(broken).has_value());
  EXPECT_EQ(read_file(target), "old backup");
  // The failed export must also have cleared its staging folder from beside the target.
  EXPECT_EQ(test_support::folder_entries(dir_.path()),
            (std::vector<std::string>{"config", "db", "kept.skelvoranbak", "resources"}));
}

TEST_F(WriteBackup, SealedBackupRoundTripsWhateverTheMagic) {
  const fs::path target = dir_ / "sealed.skelvoranbak";
  auto sealed = request(target);
  sealed.plain = false;
  sealed.password = "correct horse battery";
  ASSERT_TRUE(write_backup(sealed).has_value());
  std::string file = read_file(target);
  ASSERT_EQ(file.substr(0, kMagicSize), kBackupMagic);
  EXPECT_EQ(file.find("database bytes"), std::string::npos);

  file.replace(0, kMagicSize, kQuorvaneMagic);  // the magic is not bound to the payload
  sv::testing::TempDir staging;
  auto identified = identify_backup(file);
  ASSERT_TRUE(identified.has_value());
  auto staged =
      extract_backup(file, *identified, std::string_view("correct horse battery"), staging.path());
  ASSERT_TRUE(staged.has_value()) << staged.error().full();
  // The file now carries the other magic and still counts as Own, so the origin isn't taken from
  // the magic.
  EXPECT_EQ(staged->origin, ImportOrigin::Own);
  EXPECT_EQ(read_file(staged->dir / "db/clipboard.db"), "database bytes");
  EXPECT_EQ(read_file(staged->dir / "resources/app-icons/app.png"), "icon");
}

// A backup holds the whole history: plain or sealed, only its owner may
// read it, whatever the umask, also when it replaces a readable file.
TEST_F(WriteBackup, PlainAndSealedBackupsAreReadableByTheirOwnerOnly) {
  // With this mask a file created in the usual way would end up as 0644, so a result of 0600 can't
  // be owed to the umask. The mask belongs to the whole process and is put back after the loop.
  const ::mode_t previous = ::umask(022);
  for (const bool plain : {true, false}) {
    const fs::path target = dir_ / (plain ? "plain.skelvoranbak" : "sealed.skelvoranbak");
    write_file(target, "an older backup");
    // The older file starts as 0644; writing into it in place would keep that mode.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    auto written = request(target);
    written.plain = plain;
    if (!plain) written.password = "correct horse battery";
    ASSERT_TRUE(write_backup(written).has_value()) << plain;
#ifndef _WIN32  // Windows keeps no modes: the file takes its folder's access list
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << plain;
#endif
  }
  ::umask(previous);
  EXPECT_EQ(test_support::folder_entries(dir_.path()),
            (std::vector<std::string>{"config", "db", "plain.skelvoranbak", "resources",
                                      "sealed.skelvoranbak"}));
}

#ifndef _WIN32
// An export killed before its file was renamed into place leaves its folder
// beside the target; the next export there removes it, and nothing that
// only looks like it.
TEST_F(WriteBackup, AFolderOfAKilledExportGoesWithTheNextExportThere) {
  const fs::path target = dir_ / "out/history.skelvoranbak";
  // The statement runs in a child process, so the variable and the kill don't touch this one,
  // while the folder left on disk can be inspected here.
  EXPECT_EXIT(
      {
        ::setenv(process::kKillAtVariable, "backup-export:written", 1);
        (void)write_backup(request(target));
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const auto left = test_support::folder_entries(dir_ / "out");
  // A single entry means the target itself never appeared.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(kExportStagingPrefix)) << left[0];

  // Two folders with temporary-looking names and a user's file inside; the listing after the
  // export must still show both.
  write_file(dir_ / "out/.tmpAbC123/notes", "the user's own");
  write_file(dir_ / "out/.skelvoran-backup-notes/notes", "the user's own");
  ASSERT_TRUE(write_backup(request(target)).has_value());
  EXPECT_EQ(
      test_support::folder_entries(dir_ / "out"),
      (std::vector<std::string>{".skelvoran-backup-notes", ".tmpAbC123", "history.skelvoranbak"}));
}
#endif

TEST(DatabaseFiles, MoveAndRemoveTheCompanionsThatExist) {
  sv::testing::TempDir dir;
  write_file(dir / "a.db", "db");
  // There is a "-wal" but no "-shm", so both helpers must accept a missing companion. The existing
  // "b.db" makes the move replace a file.
  write_file(dir / "a.db-wal", "wal");
  write_file(dir / "b.db", "old");
  ASSERT_TRUE(move_database_files(dir / "a.db", dir / "b.db").has_value());
  EXPECT_EQ(read_file(dir / "b.db"), "db");
  EXPECT_EQ(read_file(dir / "b.db-wal"), "wal");
  EXPECT_FALSE(fs::exists(dir / "a.db"));
  ASSERT_TRUE(remove_database_files(dir / "b.db").has_value());
  EXPECT_TRUE(test_support::folder_entries(dir.path()).empty());
}

}  // namespace
}  // namespace sv::core::backup
