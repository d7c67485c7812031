/*
 * Pins down the parser's exact error texts and positions, its nesting limit, the number kinds and
 * the conversion to documents and descriptions. Messages are compared in full, so a change in
 * wording or in how columns are counted fails here. Most inputs are a single line; the duplicate
 * key test spans three lines to check that columns restart.
 */
#include "core/json/node.h"

#include <gtest/gtest.h>

namespace sv::core::json {
namespace {

TEST(ParseText, SyntaxErrors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
      {"[1, 2,]", "trailing comma at line 1 column 7"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"{a: 1}", "key must be a string at line 1 column 2"},
      {"{\"a\": tru}", "expected ident at line 1 column 10"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[", "EOF while parsing a value at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"// comment\n{}", "expected value at line 1 column 1"},
  };
  // Columns count the offending byte, as in "[1 2]", where the 2 is the fourth byte. When the text
  // ends too early the column is the number of bytes on the line: 4 for an unclosed string of a
  // quote and abc.
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    const auto r = parse_text(input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), message);
  }
}

// Tests both sides of the limit. The error column is 129 because the refused bracket is the 129th
// byte.
TEST(ParseText, NestingIsLimited) {
  EXPECT_TRUE(parse_text(std::string(128, '[') + std::string(128, ']')));
  const auto deep = parse_text(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 129");
}

TEST(ParseText, ValuesAndNumberKinds) {
  const auto r =
      parse_text(R"({"u": 18446744073709551615, "s": -5, "f": 1.5, "big": 18446744073709551616,)"
                 R"( "nz": -0, "e": 1e2, "t": "\u00e9\ud83d\ude00\/", "b": [true, false, null]})");
  ASSERT_TRUE(r) << r.error().full();
  const auto& m = r->members;
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0].value.kind, Node::Kind::Unsigned);
  // The largest 64-bit unsigned value, 2^64 - 1; the "big" member is one higher and falls back to
  // a float.
  EXPECT_EQ(m[0].value.unsigned_value, 18446744073709551615u);
  EXPECT_EQ(m[1].value.kind, Node::Kind::Signed);
  EXPECT_EQ(m[1].value.signed_value, -5);
  EXPECT_EQ(m[2].value.kind, Node::Kind::Float);
  EXPECT_EQ(m[3].value.kind, Node::Kind::Float);  // too wide for an integer
  EXPECT_EQ(m[4].value.kind, Node::Kind::Float);  // negative zero
  EXPECT_EQ(m[5].value.kind, Node::Kind::Float);
  // Covers a two-byte character, a surrogate pair and the escaped slash in one string.
  EXPECT_EQ(m[6].value.text, "é😀/");
  EXPECT_EQ(m[7].value.elements.size(), 3u);
}

TEST(ParseText, KeepsDuplicatesAndPositions) {
  const auto r = parse_text("{\"a\": 1,\n \"a\": [2]\n}");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 2u);
  // The second line starts with a space and the three bytes of "a" with its quotes, so the key
  // ends after 4 bytes. The colon, a space and [2] add 5 more, which puts the value's end at 9.
  EXPECT_EQ(r->members[1].key_end, (Position{2, 4}));
  EXPECT_EQ(r->members[1].value.end, (Position{2, 9}));
  EXPECT_EQ(r->close, (Position{3, 0}));
}

TEST(ParseDocument, DuplicateKeepsFirstPlaceAndLastValue) {
  const auto d = parse_document(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->dump(), R"({"a":3,"b":2})");
}

TEST(DescribeValue, Forms) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"1.5", "floating point `1.5`"},
      {"2.0", "floating point `2.0`"},
      {R"("a\"b")", R"(string "a\"b")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [input, text] : cases) {
    // Each input must parse, as the result is dereferenced directly. The 2.0 row makes sure a
    // whole float keeps its fraction and does not read like an integer.
    EXPECT_EQ(describe_value(*parse_text(input)), text) << input;
  }
}

}  // namespace
}  // namespace sv::core::json
