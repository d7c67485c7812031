#include "core/process/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::core::process {
namespace {

TEST(QuoteWindowsArgument, QuotesOnlyWhatTheRuntimeWouldSplit) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {R"(C:\Program Files\Skelvoran\skelvoran.exe)",
       R"("C:\Program Files\Skelvoran\skelvoran.exe")"},
      // A trailing backslash before the closing quote is doubled.
      {R"(C:\My Folder\)", R"("C:\My Folder\\")"},
      // Two backslashes before a quote become five and the quote.
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      // Backslashes not before a quote stay as they are, even when quoted.
      {R"(a\b c)", R"("a\b c")"},
      {R"(no\space)", R"(no\space)"},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_windows_argument(c.text), c.quoted) << c.text;
}

TEST(QuoteInstallerArgument, EnclosesBlanksTabsSlashesAndEmptyText) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"--auto-launch", "--auto-launch"},
      {"/quiet", R"("/quiet")"},
      {"a/b", R"("a/b")"},
      {"tab\\there", "tab\\there"},
      {"tab\there", "\"tab\there\""},
      // Enclosed, a trailing backslash is doubled before the closing quote.
      {R"(C:\My Folder\)", R"("C:\My Folder\\")"},
      // Not enclosed, trailing backslashes stay as they are.
      {R"(C:\Folder\)", R"(C:\Folder\)"},
      // A quote gets one backslash, or three when one stood before it;
      // enclosed or not.
      {R"(say"hi)", R"(say\"hi)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b c)", R"("a\b c")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_installer_argument(c.text), c.quoted) << c.text;
}

TEST(WindowsCommandLine, QuotesTheProgramAndEachArgument) {
  EXPECT_EQ(windows_command_line(R"(C:\Program Files\ext.exe)", {"plain", "", "a b"}),
            R"("C:\Program Files\ext.exe" plain "" "a b")");
  EXPECT_EQ(windows_command_line("tool.exe", {}), "tool.exe");
}

}  // namespace
}  // namespace sv::core::process
