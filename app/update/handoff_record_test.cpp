/*
 * Checks which texts count as a record, that a record is still used when its file cannot be
 * deleted, and when a target version is reported as not installed. The deletion case needs a real
 * permission failure, so it prepares a folder in the parent and reads the record in a child
 * process that has given up root.
 */
#include "app/update/handoff_record.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::app::update {
namespace {

TEST(HandoffRecord, ReadsAnObjectOrAnArrayOfFormatOneAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::string> to;
  };
  // The first two rows are accepted, one per form, with and without fractional seconds. The next
  // five each spoil a good object in one place: format 2, trailing text, no "to", a number as
  // "to", and an "at" that is no time.
  const Case cases[] = {
      {R"({"version":1,"from":"2.0.9","to":"2.1.0","kind":"nsis","at":"2026-12-14T20:31:07.1234567Z"})",
       "2.1.0"},
      {R"([1,"2.0.9","2.1.0","portable","2026-12-14T20:31:07Z"])", "2.1.0"},
      {R"({"version":2,"from":"2.0.9","to":"2.1.0","kind":"nsis","at":"2026-12-14T20:31:07Z"})",
       std::nullopt},
      {R"({"version":1,"from":"2.0.9","to":"2.1.0","kind":"nsis","at":"2026-12-14T20:31:07Z"} x)",
       std::nullopt},
      {R"({"version":1,"from":"2.0.9","kind":"nsis","at":"2026-12-14T20:31:07Z"})", std::nullopt},
      {R"({"version":1,"from":"2.0.9","to":210,"kind":"nsis","at":"2026-12-14T20:31:07Z"})",
       std::nullopt},
      {R"({"version":1,"from":"2.0.9","to":"2.1.0","kind":"nsis","at":"yesterday"})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto record = parse_handoff_record(c.text);
    // A refused record is mapped to none, so one comparison covers both acceptance and the value
    // read.
    EXPECT_EQ(record ? std::optional(record->to) : std::nullopt, c.to) << c.text;
  }
}

// The folder of the record is read-only for the reader, which runs in a
// child process (as nobody when the tests run as root, who may delete
// anything); the child prints what it logged.
TEST(HandoffRecordDeathTest, ARecordThatCannotBeDeletedIsStillUsedWithAWarning) {
#ifdef _WIN32
  GTEST_SKIP() << "the read-only folder is made of POSIX permissions and another user";
#else
  sv::testing::TempDir dir;
  const auto folder = dir.path() / "env";
  std::filesystem::create_directories(folder);
  const auto file = folder / std::string(kHandoffRecordFile);
  sv::testing::write_file(
      file,
      R"({"version":1,"from":"2.0.9","to":"2.1.0","kind":"nsis","at":"2026-01-05T10:00:00Z"})");
  using std::filesystem::perms;
  // Search permission for others lets the unprivileged child pass through to the folder inside.
  std::filesystem::permissions(dir.path(),
                               perms::owner_all | perms::group_exec | perms::others_exec);
  // Deleting a file takes write permission on its folder, not on the file. Without it the child
  // can open the record but not remove it.
  std::filesystem::permissions(
      folder, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
  std::filesystem::permissions(file, perms::owner_read | perms::owner_write | perms::others_read);

  // Groups are dropped first, then the group id, then the user id, since after setuid the process
  // would lack the right to do the other two. The child leaves by _Exit, which runs no destructors
  // and so does not run that of the parent's `dir`.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
          // Tells a failed change of user (2) apart from a record that was lost or misread (1).
          std::_Exit(2);
        }
        sv::testing::CapturedLog log;
        const auto record = take_handoff_record(file);
        for (const std::string& line : log.lines()) std::fprintf(stderr, "%s\n", line.c_str());
        std::_Exit(record && record->to == "2.1.0" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^WARN skelvoran_updater::handoff remove " + file.string() + " failed: Permission denied\n$");
  // Proves that the deletion really failed and the warning was not logged beside a successful one.
  EXPECT_TRUE(std::filesystem::exists(file));
  // Gives the owner write permission back, without which a user other than root could not delete
  // the file inside.
  std::filesystem::permissions(folder, perms::owner_all);
#endif
}

TEST(HandoffRecord, OnlyAnotherTargetVersionDidNotTake) {
  HandoffRecord record;
  record.version = 1;
  record.to = "2.1.0";
  EXPECT_EQ(version_that_did_not_take(record, "2.1.0"), std::nullopt);
  EXPECT_EQ(version_that_did_not_take(record, "2.0.9"), "2.1.0");
  EXPECT_EQ(version_that_did_not_take(std::nullopt, "2.0.9"), std::nullopt);
}

}  // namespace
}  // namespace sv::app::update
