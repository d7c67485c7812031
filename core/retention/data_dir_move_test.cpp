/*
 * Exercises the move of a data directory on real temporary folders, first step by step and then as
 * a whole switch with an open database. The plain tests call the check, copy and delete functions
 * directly and pass in a fake free-space probe, so the disk of the machine does not matter. The
 * StoreSwitch fixture opens a database under a temporary base and runs switch_data_directory
 * against it. Its tests then compare the resolved directory, the manifest or the open database
 * file with what the switch should leave behind.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <SQLiteCpp/Statement.h>

#include "core/db/db_test_support.h"
#include "core/db/init.h"
#include "core/db/state.h"
#include "core/errors/user_error.h"
#include "core/fs/path_text.h"
#include "core/paths/storage_records.h"
#include "core/process/kill_point.h"
#include "core/retention/data_dir_move.h"
#include "core/retention/storage_switch.h"
#include "core/retention/storage_usage.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"
#include "testing/platform_skips.h"

namespace sv::core::retention {
namespace {

namespace fs = std::filesystem;

constexpr InterfaceLanguage kEnglish = InterfaceLanguage::EnUS;

// The host locations are placed under the test's own folder, so the resolved paths do not depend
// on the machine's real ones.
paths::AppPaths paths_under(const fs::path& base) {
  paths::HostLocations host;
  host.local_app_data = base / "xdg";
  host.executable = base / "install" / "skelvoran";
  auto resolved = paths::resolve_app_paths("com.example.test", false, host);
  EXPECT_TRUE(resolved);
  return *resolved;
}

// 1 << 50 is 1,125,899,906,842,624 bytes, so tests that use this probe are never decided by the
// space check.
Result<std::uint64_t> plenty(const fs::path&) { return std::uint64_t{1} << 50; }

TEST(DataDirMove, ChecksRefuseBadTargetsBeforeAnythingChanges) {
  sv::testing::TempDir temp;
  const fs::path current = temp / "current";
  // These ten bytes are the whole content of the moved entries; the space checks at the end of the
  // test count on that number.
  sv::testing::write_file(current / "db" / "clipboard.db", "0123456789");
  const fs::path def = temp / "default";

  // Appending "" adds a trailing separator, so this also shows that spelling does not matter. Were
  // the nesting test to come first, the answer would be a refusal.
  EXPECT_TRUE(check_data_dir_move(current, current / "", def, false, kEnglish, plenty)->same);
  EXPECT_EQ(check_data_dir_move(current, current / "inner", def, false, kEnglish, plenty)
                .error()
                .message(),
            "新旧数据目录不能互相包含");

  // A file but no identity, in a folder that is not the default one: nothing shows that it is a
  // data directory.
  sv::testing::write_file(temp / "foreign" / "file", "x");
  EXPECT_EQ(check_data_dir_move(current, temp / "foreign", def, false, kEnglish, plenty)
                .error()
                .message(),
            "目标 Skelvoran 数据目录已存在且不是有效数据目录");

  // This folder has a fitting identity, so the check gets past it and refuses because of the file
  // in "db".
  ASSERT_TRUE(write_storage_identity(false, temp / "ours"));
  sv::testing::write_file(temp / "ours" / "db" / "old.db", "x");
  EXPECT_EQ(check_data_dir_move(current, temp / "ours", def, false, kEnglish, plenty).error(),
            errors::user_error(kEnglish, errors::UserError::TargetHasData));
  // The same folder checked for production: the identity is compared before "db" is looked at, so
  // the refusal is a different one.
  EXPECT_EQ(
      check_data_dir_move(current, temp / "ours", def, true, kEnglish, plenty).error().message(),
      "目标目录不是当前环境的 Skelvoran 数据目录");

  // The two probes sit on both sides of the limit: 10 free bytes for 10 needed pass, 9 do not.
  const auto exactly = [](const fs::path&) -> Result<std::uint64_t> { return 10; };
  const auto short_by_one = [](const fs::path&) -> Result<std::uint64_t> { return 9; };
  // Neither "new" nor "deep" exists, so the probe is asked about the temporary folder above them,
  // and target_existed stays false.
  auto fits = check_data_dir_move(current, temp / "new" / "deep", def, false, kEnglish, exactly);
  ASSERT_TRUE(fits) << fits.error().full();
  EXPECT_FALSE(fits->target_existed);
  EXPECT_EQ(fits->needed_bytes, 10u);
  EXPECT_EQ(check_data_dir_move(current, temp / "new", def, false, kEnglish, short_by_one).error(),
            errors::user_error(kEnglish, errors::UserError::TargetDiskFull));
}

TEST(DataDirMove, TargetsReachedThroughLinksIntoTheCurrentDirectoryAreNested) {
  SV_SKIP_WITHOUT_SYMLINKS();
  sv::testing::TempDir temp;
  const fs::path current = temp / "current";
  sv::testing::write_file(current / "db" / "clipboard.db", "0123456789");
  const fs::path def = temp / "default";
  // The link stores only a path, so it can be made before the folder it names. That folder exists
  // by the time the check resolves it.
  fs::create_directory_symlink(current / "resources", temp / "into-current");
  fs::create_directories(current / "resources");
  fs::create_directory_symlink(temp.path(), temp / "alias-of-parent");

  // By name neither target is nested. Resolved, the first becomes
  // "current/resources/SkelvoranData/dev", inside the current directory, and the second becomes
  // the folder that contains it, so both directions are covered.
  for (const fs::path& target :
       {temp / "into-current" / "SkelvoranData" / "dev", temp / "alias-of-parent"}) {
    const auto refused = check_data_dir_move(current, target, def, false, kEnglish, plenty);
    ASSERT_FALSE(refused) << core::fs::path_utf8(target);
    EXPECT_EQ(refused.error().message(), kDirectoriesNested);
  }
  // The counterpart: a plain sibling passes, so the refusals above come from the links.
  EXPECT_TRUE(check_data_dir_move(current, temp / "beside", def, false, kEnglish, plenty));
}

#ifndef _WIN32
// A move killed half-way through its copy leaves a marked target, which the
// next move to the same folder takes and fills.
TEST(DataDirMoveDeathTest, ACopyKilledHalfWayIsReplacedByTheNextMove) {
  sv::testing::TempDir temp;
  const fs::path current = temp / "current";
  sv::testing::write_file(current / "db" / "clipboard.db", "0123456789");
  sv::testing::write_file(current / "resources" / "app-icons" / "a.png", "png");
  const fs::path def = temp / "default";
  const fs::path target = custom_data_dir(temp / "picked", false);

  // The block runs in a child process, so the kill and the environment variable do not reach this
  // one, while the files it wrote stay on disk for the checks below.
  EXPECT_EXIT(
      {
        ::setenv(process::kKillAtVariable, "data-dir-move:before-resources", 1);
        (void)copy_data_directory(current, target, false);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // The kill point stands before "resources" in the copy order, so "db" is complete and the later
  // entries are missing.
  ASSERT_TRUE(fs::exists(target / "db" / "clipboard.db"));
  ASSERT_FALSE(fs::exists(target / "resources"));

  auto check = check_data_dir_move(current, target, def, false, kEnglish, plenty);
  ASSERT_TRUE(check) << check.error().full();
  EXPECT_TRUE(check->unfinished_copy);
  // The folder does exist, but the kill came before the identity was written. The check therefore
  // reports it as not there before, and a failed retry could delete it whole.
  EXPECT_FALSE(check->target_existed);
  // The second copy replaces the "db" left by the first, copies the rest and writes the identity.
  ASSERT_TRUE(copy_data_directory(current, target, false));
  finish_data_directory_copy(target);
  EXPECT_EQ(sv::testing::read_file(target / "resources" / "app-icons" / "a.png"), "png");
  EXPECT_FALSE(fs::exists(target / kUnfinishedCopyMarker));

  // Once finished, the copy is a data directory like any other.
  EXPECT_EQ(check_data_dir_move(current, target, def, false, kEnglish, plenty).error(),
            errors::user_error(kEnglish, errors::UserError::TargetHasData));
}
#endif

TEST(DataDirMove, InstallFolderIsRefusedAlsoForFoldersStillToBeCreated) {
  sv::testing::TempDir temp;
  // The executable must really exist: its path is resolved first, and when that fails the check
  // accepts any folder.
  sv::testing::write_file(temp / "install" / "skelvoran", "exe");
  const fs::path exe = temp / "install" / "skelvoran";
  // Only "install" exists. It is resolved and "not/yet" appended, which places the result inside
  // the install folder.
  EXPECT_FALSE(check_outside_install_folder(temp / "install" / "not" / "yet", exe, kEnglish));
  EXPECT_TRUE(check_outside_install_folder(temp / "elsewhere", exe, kEnglish));
}

TEST(DataDirMove, OldCopyDeletionNeverFollowsLinks) {
  SV_SKIP_WITHOUT_SYMLINKS();
  sv::testing::TempDir temp;
  sv::testing::write_file(temp / "outside" / "precious", "keep");
  const fs::path old_dir = temp / "pick" / "SkelvoranData" / "dev";
  sv::testing::write_file(old_dir / "db" / "clipboard.db", "x");
  // The link carries the name of a moved entry, so the deletion is certain to meet it.
  fs::create_directory_symlink(temp / "outside", old_dir / "resources");
  ASSERT_TRUE(delete_old_data_directory(old_dir, temp / "default"));
  EXPECT_TRUE(fs::exists(temp / "outside" / "precious"));
  // "dev" was the only entry in its container, so the emptied container goes as well.
  EXPECT_FALSE(fs::exists(temp / "pick" / "SkelvoranData"));

  const fs::path def = temp / "default";
  for (const char* name : {"storage.json", "sync/a", "extensions/b", "db/c", "config/d"}) {
    sv::testing::write_file(def / name, "x");
  }
  fs::create_directory_symlink(temp / "outside", def / "state");
  // Passing the same path twice selects the default-directory branch, which spares the three kept
  // names instead of deleting the directory.
  ASSERT_TRUE(delete_old_data_directory(def, def));
  EXPECT_TRUE(fs::exists(def / "storage.json"));
  EXPECT_TRUE(fs::exists(def / "sync" / "a"));
  EXPECT_TRUE(fs::exists(def / "extensions" / "b"));
  EXPECT_FALSE(fs::exists(def / "db"));
  // Looks at the link itself: a plain exists would follow it, and a link left dangling would look
  // deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(def / "state")));
  EXPECT_TRUE(fs::exists(temp / "outside" / "precious"));
}

// Each test gets its own folder, runtime and open database. current_ is the data directory
// resolved before any switch.
class StoreSwitch : public ::testing::Test {
 protected:
  StoreSwitch() : runtime_(db::test_support::start_runtime()), paths_(paths_under(temp_.path())) {
    auto file = paths::db_file_path(paths_);
    auto pool = sv::testing::block_on(runtime_->handle(),
                                      db::db_open_item_database(runtime_->handle(), *file, 2));
    EXPECT_TRUE(pool) << pool.error().full();
    state_ = std::make_unique<db::DbState>(std::move(*pool));
    current_ = *paths::resolve_data_dir(paths_);
  }

  // Asks the state for its pool on every call, so after a switch the query runs on whichever
  // database is then in use.
  Result<std::int64_t> count_items() {
    auto body = [](db::DbState* state) -> asio::awaitable<Result<std::int64_t>> {
      db::Pool pool = co_await db::db_pool(*state);
      auto work = [](SQLite::Database& db) -> Result<std::int64_t> {
        return db.execAndGet("SELECT COUNT(*) FROM clipboard_items").getInt64();
      };
      co_return co_await pool.run(std::move(work));
    };
    return sv::testing::block_on(runtime_->handle(), body(state_.get()));
  }

  // `existed` is handed on as the switch's last argument; with false, a failed switch deletes the
  // whole target.
  Result<void> switch_to(const fs::path& target, bool existed) {
    StorageSwitch store{runtime_->handle(), paths_, state_.get(), 2};
    return sv::testing::block_on(runtime_->handle(),
                                 switch_data_directory(store, current_, target, existed));
  }

  // The order of the members matters: paths_ is built from temp_, and destruction runs backwards,
  // so the database state goes before the runtime and the folder goes last.
  sv::testing::TempDir temp_;
  std::unique_ptr<runtime::Runtime> runtime_;
  paths::AppPaths paths_;
  std::unique_ptr<db::DbState> state_;
  fs::path current_;
};

TEST_F(StoreSwitch, FailedCopyRollsBackAndTheStoreKeepsWorking) {
  SV_SKIP_WITHOUT_SYMLINKS();
  sv::testing::write_file(current_ / "resources" / "app-icons" / "a.png", "icon");
  // "config" holds a link to nothing: its copy fails after "db" and
  // "resources" were copied.
  fs::create_directories(current_ / "config");
  // A dangling link is not a directory, so it reaches the file copy, which has nothing to read and
  // fails.
  fs::create_symlink(temp_ / "nowhere", current_ / "config" / "settings.json");
  const fs::path target = temp_ / "pick" / "SkelvoranData" / "dev";

  auto switched = switch_to(target, false);
  ASSERT_FALSE(switched);
  EXPECT_NE(switched.error().full().find("failed to copy"), std::string::npos);
  // The target is gone although "db" and "resources" had already been copied into it.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(*paths::resolve_data_dir(paths_), current_);
  // Both records have to agree: the remembered resolution above and the manifest on disk still
  // name the old directory.
  auto manifest = paths::read_storage_manifest(paths::storage_json_path(current_));
  ASSERT_TRUE(manifest) << manifest.error().full();
  EXPECT_EQ(fs::path(manifest->data_dir), current_);
  // A query that succeeds shows that the store is usable again after the failure; the count is 0
  // because no item was added.
  auto count = count_items();
  ASSERT_TRUE(count) << count.error().full();
  EXPECT_EQ(*count, 0);
}

TEST_F(StoreSwitch, SuccessfulSwitchOpensTheDatabaseAtTheTarget) {
  const fs::path target = temp_ / "pick" / "SkelvoranData" / "dev";
  auto switched = switch_to(target, false);
  ASSERT_TRUE(switched) << switched.error().full();
  EXPECT_EQ(*paths::resolve_data_dir(paths_), target);
  EXPECT_TRUE(fs::exists(target / paths::kStorageIdentityFileName));
  // Reads the file name from the pool itself, which proves that the open database moved and not
  // just the recorded path.
  auto file_in_use = sv::testing::block_on(runtime_->handle(),
                                           [](db::DbState* s) -> asio::awaitable<Result<fs::path>> {
                                             db::Pool current = co_await db::db_pool(*s);
                                             co_return current.file();
                                           }(state_.get()));
  ASSERT_TRUE(file_in_use);
  EXPECT_EQ(*file_in_use, target / "db" / "clipboard.db");
  EXPECT_TRUE(count_items());
}

TEST(StorageSizes, LinksAreNotFollowedAndExclusionsSkipWholeTrees) {
  SV_SKIP_WITHOUT_SYMLINKS();
  sv::testing::TempDir temp;
  sv::testing::write_file(temp / "tree" / "a", "12345");
  sv::testing::write_file(temp / "tree" / "skip" / "b", "123");
  sv::testing::write_file(temp / "huge" / "c", std::string(1000, 'x'));
  fs::create_directory_symlink(temp / "huge", temp / "tree" / "link");
  // 5 bytes in "a" and 3 in "skip/b" make 8; the 1000 bytes behind the link are not counted.
  EXPECT_EQ(*dir_size(temp / "tree"), 8u);
  // Leaving out "skip" takes 3 from the 8. The exclusion is given with a trailing separator and
  // must match all the same.
  EXPECT_EQ(*dir_size_excluding(temp / "tree", {temp / "tree" / "skip" / ""}), 5u);
  // A missing path has size 0, which lets the move check add up entries that a data directory does
  // not have.
  EXPECT_EQ(*dir_size(temp / "missing"), 0u);
  EXPECT_EQ(*file_size_if_exists(temp / "missing"), 0u);
}

}  // namespace
}  // namespace sv::core::retention
