/*
 * Checks with literal arguments which names count as backup files and what is left of a command
 * line without its crash marks.
 */
#include "os/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::os {
namespace {

TEST(CommandLineMarks, BackupFilesAndCrashMarks) {
  EXPECT_TRUE(names_backup_file("history.skelvoranbak"));
  EXPECT_TRUE(names_backup_file("/home/me/Backup.SkelvoranBak"));
  // Without a dot the whole name is the stem, so there is no extension to compare.
  EXPECT_FALSE(names_backup_file("skelvoranbak"));
  EXPECT_FALSE(names_backup_file("history.skelvoranbak.txt"));
  EXPECT_FALSE(names_backup_file("--auto-launch"));

  // The "2" goes as the count of the mark before it.
  const std::vector<std::string> arguments = {"--crash-degraded", "--relaunched-after-crash", "2",
                                              "--auto-launch", "--crash-degraded"};
  EXPECT_EQ(without_crash_marks(arguments), std::vector<std::string>{"--auto-launch"});
  // A mark at the very end has no count to take along.
  EXPECT_EQ(without_crash_marks(std::vector<std::string>{"x", "--relaunched-after-crash"}),
            std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace sv::os
