/*
 * Checks the UTF-8 and UTF-16 conversions against tables of matching texts, including malformed
 * input. Well-formed pairs run in both directions, and the length function must agree with the
 * size of the converted text.
 */
#include "core/text/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::core::text {
namespace {

// The three UTF-8 bytes of U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

TEST(Utf16, ConversionsRoundTripEveryPlane) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"plain", u"plain"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       u"Gr\u00FC\u00DFe"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  // The last case holds a zero character, so its strings are built with explicit lengths.
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_TRUE(is_valid_utf16(c.utf16)) << c.utf8;
    EXPECT_EQ(utf16_length(c.utf8), c.utf16.size()) << c.utf8;
  }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string r(kReplacement);
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  // A high half at the end, a low half at the start, and a pair in the wrong order, which counts
  // as two unpaired units.
  const std::vector<Case> cases = {
      {std::u16string{u'x', char16_t(0xD83D)}, "x" + r},
      {std::u16string{char16_t(0xDE00), u'x'}, r + "x"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, r + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_FALSE(is_valid_utf16(c.utf16));
  }
}

TEST(Utf16, MalformedUtf8BecomesReplacementCharacters) {
  // The literal is split because "b" would otherwise be read as another digit of the hex escape.
  EXPECT_EQ(utf8_to_utf16("a\xFF"
                          "b"),
            u"a\uFFFDb");
  // A three-byte sequence cut after two bytes gives one replacement per byte, not one for the
  // whole.
  EXPECT_EQ(utf8_to_utf16("\xE6\x97"), u"\uFFFD\uFFFD");
  // The length counts what the conversion gives.
  EXPECT_EQ(utf16_length("a\xFF"
                         "b"),
            3u);
  EXPECT_EQ(utf16_length("\xE6\x97"), 2u);
}

}  // namespace
}  // namespace sv::core::text
