/*
 * Checks in tables how command lines are read: which argument counts as a backup file, which
 * command a forwarded launch becomes, which file a start opens, and how arguments are written for
 * the log. Lists with and without a program path matter throughout, because backup_file_argument
 * looks at every element while the other three functions skip the first. Each loop prints an
 * argument of the failing row where the expected value alone would not identify it.
 */
#include "app/platform/instance_commands.h"

#include <gtest/gtest.h>

namespace sv::app::platform {
namespace {

using Args = std::vector<std::string>;
namespace cmd = instance_command;

TEST(BackupFileArgument, RecognisesTheExtensionInAnyCase) {
  struct Case {
    Args args;
    std::filesystem::path base;
    std::optional<std::filesystem::path> expected;
  };
  // The extension must end the name and have something before it, so "a.skelvoranbak.zip" and a
  // bare ".skelvoranbak" give nothing. In the row with two backups the search passes over "--quit"
  // and stops at x, so y is never considered.
  const std::vector<Case> cases = {
      {{"a.skelvoranbak"}, "/home/u", "/home/u/a.skelvoranbak"},
      {{"a.SKELVORANBAK"}, "/home/u", "/home/u/a.SKELVORANBAK"},
      {{"/b/c.SkelvoranBak"}, "/home/u", "/b/c.SkelvoranBak"},
      {{"sub/a.skelvoranbak"}, "", "sub/a.skelvoranbak"},
      {{"a.skelvoranbak.zip"}, "/home/u", std::nullopt},
      {{"skelvoranbak"}, "/home/u", std::nullopt},
      {{".skelvoranbak"}, "/home/u", std::nullopt},
      {{"--quit", "x.skelvoranbak", "y.skelvoranbak"}, "/w", "/w/x.skelvoranbak"},
      {{}, "/w", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup_file_argument(c.args, c.base), c.expected)
        << (c.args.empty() ? "" : c.args.front());
  }
}

TEST(InstanceCommand, QuitThenBackupThenLogOnStartThenPreferences) {
  struct Case {
    Args args;
    InstanceCommand expected;
  };
  // Flags are found at any position: "--quit" wins even after a backup file, and a backup file
  // wins even after "--auto-launch". An unknown flag falls through to the preferences.
  const std::vector<Case> cases = {
      {{"/usr/bin/skelvoran"}, cmd::OpenPreferences{}},
      {{}, cmd::OpenPreferences{}},
      {{"/usr/bin/skelvoran", "--quit"}, cmd::Quit{}},
      {{"/usr/bin/skelvoran", "b.skelvoranbak", "--quit"}, cmd::Quit{}},
      {{"/usr/bin/skelvoran", "b.skelvoranbak"}, cmd::ImportBackup{"/work/b.skelvoranbak"}},
      {{"/usr/bin/skelvoran", "--auto-launch", "b.skelvoranbak"},
       cmd::ImportBackup{"/work/b.skelvoranbak"}},
      {{"/usr/bin/skelvoran", "--auto-launch"}, cmd::AutoLaunch{}},
      // The program path is not an argument.
      {{"--auto-launch"}, cmd::OpenPreferences{}},
      {{"/opt/x.skelvoranbak"}, cmd::OpenPreferences{}},
      {{"/usr/bin/skelvoran", "--selftest-show"}, cmd::OpenPreferences{}},
  };
  // The braces build a ForwardedCommand from the working directory and the arguments, so relative
  // backup names resolve against "/work".
  for (const auto& c : cases) {
    EXPECT_EQ(instance_command_of({"/work", c.args}), c.expected)
        << (c.args.empty() ? "" : c.args.back());
  }
}

// A start of the program: the file after the program path opens its
// import, except at log-on.
TEST(LaunchBackupFile, TheFirstBackupAfterTheProgramUnlessStartedAtLogOn) {
  struct Case {
    Args args;
    std::optional<std::filesystem::path> expected;
  };
  // The row with "--auto-launch" expects nothing, although the same arguments forwarded to a
  // running instance give an import.
  const std::vector<Case> cases = {
      {{"/usr/bin/skelvoran", "b.skelvoranbak"}, "/work/b.skelvoranbak"},
      {{"/usr/bin/skelvoran", "--selftest-platform", "/d/b.skelvoranbak"}, "/d/b.skelvoranbak"},
      {{"/usr/bin/skelvoran", "--auto-launch", "b.skelvoranbak"}, std::nullopt},
      {{"/opt/x.skelvoranbak"}, std::nullopt},
      {{"/usr/bin/skelvoran"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launch_backup_file(c.args, "/work"), c.expected)
        << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(HandedOverArguments, QuotedInOrderWithoutTheProgram) {
  struct Case {
    std::vector<std::string> arguments;
    std::string logged;
  };
  // A list with only the program path and an entirely empty list both give "[]". The last row
  // covers escaping: each inner quote and each backslash gains one backslash.
  const std::vector<Case> cases = {
      {{"/usr/bin/skelvoran"}, "[]"},
      {{}, "[]"},
      {{"/usr/bin/skelvoran", "--quit", "b c.skelvoranbak"}, R"(["--quit", "b c.skelvoranbak"])"},
      {{"/usr/bin/skelvoran", R"(say "hi")", R"(C:\x)"}, R"(["say \"hi\"", "C:\\x"])"},
  };
  for (const auto& c : cases) {
    os::ForwardedCommand forwarded;
    forwarded.arguments = c.arguments;
    EXPECT_EQ(handed_over_arguments(forwarded), c.logged);
  }
}

}  // namespace
}  // namespace sv::app::platform
