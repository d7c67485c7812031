// The portable swap and its clean-up on real files.

#include "updater/handoff/portable.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/fs/path_text.h"
#include "core/json/render.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::updater {
namespace {

namespace fs = std::filesystem;
using sv::testing::read_file;
using sv::testing::write_file;

// The names in the folder, sorted.
std::set<std::string> folder_names(const fs::path& folder) {
  // The set both sorts the names and lets a test compare the whole folder in one step, so an
  // unexpected leftover fails it as surely as a missing file.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Gives each test a folder of its own with a small text file in the role of the installed
// executable. dir_ is declared before executable_ because the path is built from it.
class PortableSwap : public ::testing::Test {
 protected:
  PortableSwap() : executable_(dir_.path() / "Skelvoran.exe") { write_file(executable_, "MZ old"); }

  sv::testing::TempDir dir_;
  const fs::path executable_;
};

// Follows the plain path through the swap: write, move aside, move in, remove the old one. The
// stale .old file shows that an earlier leftover does not block the move aside.
TEST_F(PortableSwap, PutsTheNewExecutableInPlace) {
  // A stale old sibling of an earlier update is replaced.
  write_file(dir_.path() / "Skelvoran.exe.old", "stale");
  sv::testing::CapturedLog log;
  ASSERT_TRUE(swap_portable_executable(executable_, "MZ new"));
  EXPECT_EQ(read_file(executable_), "MZ new");
  // Nothing holds the old file here, so it is gone at once.
  EXPECT_EQ(folder_names(dir_.path()), std::set<std::string>{"Skelvoran.exe"});
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PortableSwap, PreviousExecutableInUseStaysUntilTheNextLaunch) {
  // A folder with content stands for an executable that the system will
  // not let go of: it can be renamed, not removed.
  fs::remove(executable_);
  // The swap treats this folder like a file: the first rename moves it to .old, and the new bytes
  // then become a regular file at the freed path.
  fs::create_directory(executable_);
  // std::filesystem::remove deletes only empty folders, so this one entry is enough to make the
  // last step of the swap fail.
  write_file(executable_ / "running", "");
  sv::testing::CapturedLog log;
  // The swap still reports success, since only the removal of the old sibling failed.
  ASSERT_TRUE(swap_portable_executable(executable_, "MZ new"));
  EXPECT_EQ(read_file(executable_), "MZ new");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "Skelvoran.exe.old"));
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(
      log.lines()[0].starts_with("INFO skelvoran_updater::handoff::portable previous "
                                 "executable stays until next launch: "))
      << log.lines()[0];
}

TEST_F(PortableSwap, ReadOnlyFolderFailsBeforeAnythingMoves) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's mode bits do not keep a Windows user from writing in it; "
                  "an access list would, and Wine keeps none";
#else
  using fs::perms;
  // The owner keeps read and execute but loses write, so the folder can be listed while creating
  // the .new file in it is refused.
  fs::permissions(dir_.path(), perms::owner_read | perms::owner_exec | perms::group_exec |
                                   perms::others_read | perms::others_exec);
  const fs::path fresh = dir_.path() / "Skelvoran.exe.new";
  // As an unprivileged user, for whom the folder's mode holds.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
          // The statement runs in a child process, so giving up root does not affect the other
          // tests. Exit code 2 means the user could not be changed, 1 that the swap succeeded
          // against expectation, and 0 that it failed as it should. _Exit skips destructors and
          // exit handlers in the child.
          std::_Exit(2);
        }
        auto swapped = swap_portable_executable(executable_, "MZ new");
        std::fprintf(stderr, "%s\n", swapped ? "swapped" : swapped.error().message().c_str());
        std::_Exit(swapped ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^failed to write " + fresh.string() + "\n$");
  // Write permission comes back so that the folder's content can be deleted again.
  fs::permissions(dir_.path(), perms::owner_all);
  EXPECT_EQ(folder_names(dir_.path()), std::set<std::string>{"Skelvoran.exe"});
  EXPECT_EQ(read_file(executable_), "MZ old");
#endif
}

// Injects rename failures to reach the rollback branches, which are hard to provoke with real
// files. A rename fails when its source is listed in the case, so listing the .old path breaks
// only the step that puts the previous executable back.
TEST_F(PortableSwap, FailedRenamesLeaveTheProgramRunnable) {
  const fs::path fresh = dir_.path() / "Skelvoran.exe.new";
  const fs::path old = dir_.path() / "Skelvoran.exe.old";
  struct Case {
    const char* name;
    // The renames that fail, by source.
    std::vector<fs::path> failing;
    std::string message;
    std::set<std::string> left;
    // Empty when no file is expected at the executable's path; its content is then not read.
    std::string executable_content;
    bool error_line;
  };
  const Case cases[] = {
      {"moving the current executable aside",
       {executable_},
       "failed to move current executable to " + old.string(),
       {"Skelvoran.exe"},
       "MZ old",
       false},
      {"moving the new one in: rolled back",
       {fresh},
       "failed to move new executable to " + executable_.string(),
       {"Skelvoran.exe"},
       "MZ old",
       false},
      // Neither copy at the executable's path: the new one, the only copy
      // besides the one aside, stays.
      {"moving the new one in and the old one back",
       {fresh, old},
       "failed to move new executable to " + executable_.string(),
       {"Skelvoran.exe.new", "Skelvoran.exe.old"},
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    // Each case needs the starting state again, because the one before may have left siblings or
    // moved the executable.
    write_file(executable_, "MZ old");
    const RenameFile rename = [&](const fs::path& from, const fs::path& to) -> Result<void> {
      for (const fs::path& failing : c.failing) {
        if (from == failing) return fail("Permission denied");
      }
      // Renames not listed are really carried out, so the folder afterwards shows what the
      // rollback did.
      return rename_replacing(from, to);
    };
    sv::testing::CapturedLog log;
    auto swapped = swap_portable_executable(executable_, "MZ new", rename);
    ASSERT_FALSE(swapped);
    // The context comes first and the cause last, which shows that the error of the failed move in
    // is reported, not that of a failed rollback.
    EXPECT_EQ(swapped.error().full(), c.message + ": Permission denied");
    EXPECT_EQ(folder_names(dir_.path()), c.left);
    if (!c.executable_content.empty()) {
      EXPECT_EQ(read_file(executable_), c.executable_content);
    }
    const auto errors = log.messages(core::log::Level::Error);
    if (c.error_line) {
      ASSERT_EQ(errors.size(), 1U);
      EXPECT_NE(errors[0].find(old.string()), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find(fresh.string()), std::string::npos) << errors[0];
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
}

// Passes a recording sleep in place of the real one, so the ten passes take no time and the pauses
// can be counted.
TEST(PortableCleanup, RemovesLeftoversOrGivesUpAfterTenPasses) {
  sv::testing::TempDir dir;
  const fs::path old = dir.path() / "Skelvoran.exe.old";
  const fs::path fresh = dir.path() / "Skelvoran.exe.new";
  std::vector<std::chrono::milliseconds> sleeps;
  const CleanupSleep sleep = [&](std::chrono::milliseconds pause) { sleeps.push_back(pause); };

  // One of the two there: removed in the first pass.
  write_file(old, "MZ old");
  {
    sv::testing::CapturedLog log;
    clean_portable_leftovers({old, fresh}, sleep);
    EXPECT_FALSE(path_exists(old));
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(log.lines().empty());
  }

  // A leftover that cannot be removed (a folder with content): ten passes,
  // a second apart, and the WARN line with both paths.
  fs::create_directory(old);
  write_file(old / "locked", "");
  // This one can be removed, which shows that the first pass clears it although the other leftover
  // stays locked.
  write_file(fresh, "MZ half");
  sv::testing::CapturedLog log;
  clean_portable_leftovers({old, fresh}, sleep);
  EXPECT_FALSE(path_exists(fresh));
  // Nine pauses lie between ten passes; one after the last pass would make the vector ten long.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(9, std::chrono::seconds(1)));
  // The line names both paths, also the one that was already removed.
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN skelvoran_updater::handoff::portable portable update leftovers "
                             "are still locked: [" +
                             core::json::render_text(core::fs::path_utf8(old)) + ", " +
                             core::json::render_text(core::fs::path_utf8(fresh)) + "]"});
}

// Checks that the suffix follows the whole file name: an existing extension stays, and a name
// without one gets the suffix alone.
TEST(PortableSiblings, NameTheFileWithASuffix) {
  EXPECT_EQ(build_sibling_path("/opt/Skelvoran/Skelvoran.exe", "old"),
            fs::path("/opt/Skelvoran/Skelvoran.exe.old"));
  EXPECT_EQ(build_sibling_path("/opt/Skelvoran/skelvoran", "new"),
            fs::path("/opt/Skelvoran/skelvoran.new"));
}

}  // namespace
}  // namespace sv::updater
