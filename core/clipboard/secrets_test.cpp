#include "core/clipboard/secrets.h"

#include <gtest/gtest.h>

namespace sv::core::clipboard {
namespace {

std::vector<std::string> spans_as_text(std::string_view text) {
  std::vector<std::string> out;
  for (const ByteSpan span : find_sensitive_spans(text)) {
    out.emplace_back(text.substr(span.start, span.end - span.start));
  }
  return out;
}

const std::string k24 = "A1b2C3d4E5f6G7h8I9j0K1l2";  // 24 value characters
const std::string k23 = k24.substr(0, 23);
const std::string kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlX2hlcmU";

struct SpanCase {
  std::string text;
  std::vector<std::string> spans;
};

TEST(Secrets, FindsCredentialSpansInTheirOrder) {
  const SpanCase cases[] = {
      {"api_key: " + k24, {k24}},
      {"API-KEY=\"" + k24 + "\"", {k24}},
      {"clientsecret = '" + k24 + "'", {k24}},
      {"refresh_token:\t" + k24, {k24}},
      {"bearer=" + k24, {k24}},
      {"api_key: " + k23, {}},      // one character short
      {"myapi_key: " + k24, {}},    // the key word inside a longer word
      {"secret_key: -" + k24, {}},  // the value must start with a letter or digit
      {"AKIAABCDEFGHIJKLMNOP", {"AKIAABCDEFGHIJKLMNOP"}},
      {"id ASIAABCDEFGHIJKLMNOP, next", {"ASIAABCDEFGHIJKLMNOP"}},
      {"AKIAABCDEFGHIJKLMNOPQ", {}},                         // a 17th character
      {"AKIAABCDEFGHIJKLMNOP的", {"AKIAABCDEFGHIJKLMNOP"}},  // CJK is no word character
      {"akiaABCDEFGHIJKLMNOP", {}},                          // case-sensitive
      {"token ghp_" + std::string(36, 'a') + " end", {"ghp_" + std::string(36, 'a')}},
      {"ghp_" + std::string(35, 'a'), {}},
      {"GITHUB_PAT_" + std::string(40, 'B'), {"GITHUB_PAT_" + std::string(40, 'B')}},
      {"sk-" + std::string(32, 'x'), {"sk-" + std::string(32, 'x')}},
      {"sk-proj-" + std::string(32, 'x'), {"sk-proj-" + std::string(32, 'x')}},
      {"xoxb-1234-5678-" + std::string(12, 'z'), {"xoxb-1234-5678-" + std::string(12, 'z')}},
      {"access_token_" + std::string(24, 'q'), {"access_token_" + std::string(24, 'q')}},
      {"jwt " + kJwt + " ok", {kJwt}},
      {"eyJshort.abcdefgh.abcdefgh", {}},
      {"-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\nafter",
       {"-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----"}},
      {"x -----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\nno end",
       {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\nno end"}},
      {"-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----", {}},
      // Pattern order: assignment values, keys, service tokens, key ids, web tokens.
      {"jwt " + kJwt + " AKIAABCDEFGHIJKLMNOP api_key=" + k24, {k24, "AKIAABCDEFGHIJKLMNOP", kJwt}},
      {"auth_token: " + kJwt, {kJwt, kJwt}},  // one value, found by two patterns
      {"nothing secret here", {}},
      {"", {}},
  };
  for (const SpanCase& c : cases) {
    EXPECT_EQ(spans_as_text(c.text), c.spans) << c.text;
    EXPECT_EQ(contains_sensitive_span(c.text), !c.spans.empty()) << c.text;
  }
}

TEST(Secrets, HeaderValuePatternYieldsTheValue) {
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"Cookie: session=abc; theme=dark\nnext", {"session=abc; theme=dark"}},
      {"COOKIE:x=1", {"x=1"}},
      {"  authorization: Bearer xyz", {"Bearer xyz"}},
      {"h = \"X-Api-Key: 123\"", {"123"}},
      {"curl -b 'a=1; b=2' https://x", {"a=1; b=2"}},
      {"curl --cookie ^\"sid=9\" x", {"sid=9"}},
      {"curl -B 'a=1'", {}},  // the curl option is lower case only
      {"mycookie: v", {}},
      {"first line\nauthorization: one\nCookie: two", {"one", "two"}},
  };
  const RE2& pattern = header_value_pattern();
  for (const auto& [text, values] : cases) {
    std::vector<std::string> found;
    re2::StringPiece input(text.data(), text.size());
    std::string value;
    while (RE2::FindAndConsume(&input, pattern, &value)) found.push_back(value);
    EXPECT_EQ(found, values) << text;
  }
}

}  // namespace
}  // namespace sv::core::clipboard
