#include "os/command_line.h"

#include <gtest/gtest.h>

namespace sv::os {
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

}  // namespace
}  // namespace sv::os
