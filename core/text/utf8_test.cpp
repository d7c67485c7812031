#include "core/text/utf8.h"

#include <gtest/gtest.h>

namespace sv::core::text {
namespace {

TEST(Utf8, Validation) {
  // The malformed cases each break a different rule. ED A0 80 would decode to D800 and F4 90 80 80
  // to 0x110000, just past the last code point.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"ascii", true},
      {"é漢😀", true},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xF0\x9F\x98\x80", true},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

TEST(Utf8, ReplacesMalformedBytes) {
  EXPECT_EQ(utf8_with_replacements("ok é"), "ok é");
  // Covers a byte that can never start a sequence and a lead byte with nothing after it. The split
  // literal keeps "b" out of the hex escape.
  EXPECT_EQ(utf8_with_replacements("a\xff"
                                   "b\xC3"),
            "a\uFFFDb\uFFFD");
}

TEST(Utf8, CountsScalars) {
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars("abc"), 3u);
  // Two, three and four bytes long, yet each counts once.
  EXPECT_EQ(count_scalars("é漢😀"), 3u);
}

TEST(Utf8, LogTextTailStartsAtACharacter) {
  const struct {
    std::string_view text;
    std::size_t limit;
    std::string_view tail;
  } cases[] = {
      {"abc", 0, ""},
      {"", 4, ""},
      {"abc", 3, "abc"},
      {"abcdef", 2, "ef"},
      // "漢" is three bytes: a cut one or two bytes into it starts after it.
      {"a漢b", 3, "b"},
      {"a漢b", 4, "漢b"},
      {"😀x", 4, "x"},
      {"😀x", 5, "😀x"},
  };
  // Limits 3 and 4 on "a漢b" lie on either side of the character's first byte, so it is dropped
  // whole or kept whole.
  for (const auto& c : cases) {
    EXPECT_EQ(log_text_tail(c.text, c.limit), c.tail) << c.text << " " << c.limit;
  }
}

TEST(Utf8, HeadEndsAtACharacter) {
  const struct {
    std::string_view text;
    std::size_t limit;
    std::string_view head;
  } cases[] = {
      {"abc", 0, ""},      {"", 4, ""},      {"abc", 3, "abc"},
      {"abcdef", 2, "ab"}, {"a漢b", 2, "a"}, {"a漢b", 3, "a"},
      {"a漢b", 4, "a漢"},  {"😀x", 3, ""},    {"😀x", 4, "😀"},
  };
  // "😀x" at limit 3 has no boundary before the cut except the start, so the head is empty.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_head(c.text, c.limit), c.head) << c.text << " " << c.limit;
  }
}

TEST(Utf8, TrimsUnicodeWhitespace) {
  const std::pair<std::string_view, std::string_view> cases[] =
      {
          {"  a b  ", "a b"},     {"\t\n\r a", "a"}, {"\u3000全角\u3000", "全角"},
          {"\u00a0x\u2028", "x"}, {"   ", ""},       {"", ""},
          {"\u200bx", "\u200bx"},  // zero width space is not white space
      };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

TEST(Utf8, AppendRoundTrips) {
  // One value for each encoded length, plus the highest code point.
  for (char32_t c : {U'a', U'é', U'漢', U'😀', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8(s, pos), c);
    // The decoder must use up exactly the bytes that were appended.
    EXPECT_EQ(pos, s.size());
  }
}

TEST(Ascii, CaseHelpers) {
  EXPECT_TRUE(equals_ascii_ignore_case("SkelVoran", "skelvoran"));
  // A prefix is not a match: the lengths differ.
  EXPECT_FALSE(equals_ascii_ignore_case("skelvora", "skelvoran"));
  // The accented capital lies outside ASCII and must keep its bytes.
  EXPECT_EQ(ascii_lower("Ctrl+Shift+É"), "ctrl+shift+É");
}

}  // namespace
}  // namespace sv::core::text
