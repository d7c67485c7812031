/*
 * Runs both argument builders over tables of cases and compares whole lists and whole texts, so
 * order, spacing and quoting count as much as content.
 */
#include "updater/handoff/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::updater {
namespace {

using Arguments = std::vector<std::string>;

TEST(RestartArguments, DropTheMarksOfThisStartAndKeepTheRest) {
  struct Case {
    const char* name;
    Arguments given;
    bool silent;
    Arguments restart;
  };
  // The last case shows all the rules at once: both backup files go, one of them a Windows path in
  // capitals, "--minimized" stays, and the silent flag puts "--auto-launch" behind it.
  const Case cases[] = {
      {"admin mark dropped, auto-launch kept once",
       {"--skelvoran-admin-restarted", "--auto-launch", "--minimized"},
       true,
       {"--auto-launch", "--minimized"}},
      {"the same without the silent flag",
       {"--skelvoran-admin-restarted", "--auto-launch", "--minimized"},
       false,
       {"--auto-launch", "--minimized"}},
      {"silent appends auto-launch", {}, true, {"--auto-launch"}},
      {"interactive adds nothing", {"--minimized"}, false, {"--minimized"}},
      {"every admin mark goes",
       {"--skelvoran-admin-restarted", "a", "--skelvoran-admin-restarted"},
       false,
       {"a"}},
      {"crash relaunch marks go with their count",
       {"--relaunched-after-crash", "3", "--crash-degraded", "--minimized"},
       false,
       {"--minimized"}},
      {"a backup file is not imported again",
       {"/home/me/history.skelvoranbak", "--minimized", "C:\\Backups\\ALL.SKELVORANBAK"},
       true,
       {"--minimized", "--auto-launch"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restart_arguments(c.given, c.silent), c.restart) << c.name;
  }
}

TEST(InstallerArguments, SwitchesThenQuotedRestartArguments) {
  struct Case {
    Arguments restart;
    bool silent;
    const char* parameters;
  };
  // With no arguments the text ends at "/ARGS" without a trailing blank, as each blank is written
  // just before an argument. An empty argument becomes a pair of quotes, since it would otherwise
  // vanish. A leading slash is enough for quotes even without a blank. The lone byte E9 is no
  // UTF-8 and turns into EF BF BD, which is U+FFFD.
  const Case cases[] = {
      {{}, true, "/S /R /UPDATE /ARGS"},
      {{}, false, "/P /R /UPDATE /ARGS"},
      {{"--auto-launch"}, true, "/S /R /UPDATE /ARGS --auto-launch"},
      {{"", "two words", "tab\there"},
       false,
       "/P /R /UPDATE /ARGS \"\" \"two words\" \"tab\there\""},
      // A blank and one trailing backslash: enclosed, two before the quote.
      {{R"(C:\My Data\)"}, false, R"(/P /R /UPDATE /ARGS "C:\My Data\\")"},
      // One backslash before a quote, or three when one stood there.
      {{R"(a"b)", R"(a\"b)"}, false, R"(/P /R /UPDATE /ARGS a\"b a\\\"b)"},
      {{"/minimized"}, true, R"(/S /R /UPDATE /ARGS "/minimized")"},
      {{"caf\xe9"}, false, "/P /R /UPDATE /ARGS caf\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installer_arguments(c.restart, c.silent), c.parameters) << c.parameters;
  }
}

}  // namespace
}  // namespace sv::updater
