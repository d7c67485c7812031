/*
 * Checks the UTF-8 and UTF-16 conversions against tables of expected pairs, and the endings of the
 * error texts. Well-formed text is converted both ways; damaged text only one way, since a
 * replacement character doesn't tell what it replaced.
 */
#include "os/win/text.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace sv::os::win;

namespace {

struct Conversion {
  std::string utf8;
  std::wstring utf16;
};

}  // namespace

TEST(WinText, ConversionsRoundTripEveryPlane) {
  // The samples take one to four bytes per character in UTF-8. U+1F600 needs the surrogate pair
  // D83D DE00, and the text with a zero inside is given its length so that it isn't cut there.
  const std::vector<Conversion> cases = {
      {"", L""},
      {"plain", L"plain"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       L"Gr\u00FC\u00DFe"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(to_wide(c.utf8), c.utf16);
    EXPECT_EQ(to_utf8(c.utf16), c.utf8);
    EXPECT_TRUE(is_valid_utf16(c.utf16));
  }
}

TEST(WinText, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // In the last pair the low surrogate comes first, so the two don't combine and each is replaced.
  const std::vector<Conversion> cases = {
      {"x" + replacement, std::wstring{L'x', wchar_t(0xD83D)}},
      {replacement + "x", std::wstring{wchar_t(0xDE00), L'x'}},
      {replacement + replacement, std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(to_utf8(c.utf16), c.utf8);
    EXPECT_FALSE(is_valid_utf16(c.utf16));
  }
}

TEST(WinText, MalformedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(to_wide("a\xFF"
                    "b"),
            std::wstring(L"a\uFFFDb"));
  // A three-byte character cut after two bytes gives one replacement for each byte.
  EXPECT_EQ(to_wide("\xE6\x97"), std::wstring(L"\uFFFD\uFFFD"));
}

TEST(WinText, ErrorTextsCarryMessageAndCode) {
  const std::string text = windows_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(text.ends_with(" (os error 2)"));
  // Longer than the suffix alone, so a message must precede it.
  EXPECT_TRUE(text.size() > std::string(" (os error 2)").size());
  EXPECT_TRUE(
      hresult_text(static_cast<std::int32_t>(0x80004002)).ends_with(" (HRESULT 0x80004002)"));
}
