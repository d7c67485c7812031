/*
 * Tests the recognition of links, e-mail addresses and colours as separate functions, then the
 * classification that combines them. The first test runs one table through the three functions, so
 * a text accepted by one is also shown to be refused by the others. The second adds trimming, the
 * order of the tests and real paths in a temporary directory.
 */
#include "core/clipboard/detect.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

// One text with the answers expected from is_url_text, is_email_text and is_safe_css_color.
struct DetectionCase {
  std::string_view text;
  bool url;
  bool email;
  bool color;
};

TEST(Detect, RecognisesLinksAddressesAndColours) {
  // The refused colours fail at different steps. "red" and "rgb()" do not fit a pattern, while
  // "rgb(1,2,3) JavaScript:alert(1)" does, as it starts with "rgb(" and ends with ")", and is
  // stopped by the list of forbidden words. "rgb((1, 2, 3)" gets as far as the parentheses, which
  // end one level deep.
  const DetectionCase cases[] = {
      {"https://example.com/a?b=c", true, false, false},
      {"HTTP://EXAMPLE.COM", true, false, false},
      {"ftp://files.example.com/x", true, false, false},
      {"file:///home/user/a.txt", true, false, false},
      {"www.example.com", true, false, false},
      {"www.example", false, false, false},  // needs a further dot
      {"https://exa mple.com", false, false, false},
      {"https://example.com\u3000tail", false, false, false},  // ideographic space
      {"mailto:someone@example.com", false, false, false},
      {"someone@example.com", false, true, false},
      {"first.last+tag@mail.example.co.uk", false, true, false},
      {"张三@example.cn", false, true, false},
      {"someone@localhost", false, false, false},  // domain without a dot
      {"some one@example.com", false, false, false},
      {"#abc", false, false, true},
      {"#ABCD", false, false, true},
      {"#a1b2c3", false, false, true},
      {"#a1b2c3d4", false, false, true},
      {"#abcde", false, false, false},
      {"#xyz", false, false, false},
      {"rgb(1, 2, 3)", false, false, true},
      {"RGBA(1 2 3 / 50%)", false, false, true},
      {"hsl(120deg 50% 50%)", false, false, true},
      {"oklch(70% 0.1 200)", false, false, true},
      {"color-mix(in srgb, red 50%, blue)", false, false, true},
      {"linear-gradient(90deg, red, blue)", false, false, true},
      {"repeating-radial-gradient(circle, rgb(1,2,3), blue)", false, false, true},
      {"rgb(1, 2, 3); background: red", false, false, false},
      {"rgb(url(x))", false, false, false},
      {"rgb(1,2,3) JavaScript:alert(1)", false, false, false},
      {"rgb(expression(1))", false, false, false},
      {"rgb(@import 1)", false, false, false},
      {"rgb((1, 2, 3)", false, false, false},
      {"rgb(1)) (2)", false, false, false},  // dips below zero before it balances
      {"rgb(<b>)", false, false, false},
      {"red", false, false, false},
      {"rgb()", false, false, false},
  };
  for (const DetectionCase& c : cases) {
    // The text goes in untrimmed, since the three functions leave trimming to
    // classify_text_sub_kind.
    EXPECT_EQ(is_url_text(c.text), c.url) << c.text;
    EXPECT_EQ(is_email_text(c.text), c.email) << c.text;
    EXPECT_EQ(is_safe_css_color(c.text), c.color) << c.text;
  }
}

TEST(Detect, ClassifiesTextSubKindsInTheirOrder) {
  using db::ClipboardSubKind;
  const sv::testing::TempDir dir;
  // The file has to exist before the loop runs, because a path is classified by what is on disk at
  // that moment.
  sv::testing::write_file(dir / "report.pdf", "x");
  const std::string existing = core::fs::path_utf8(dir / "report.pdf");
  // This file is not created, so the path differs from the existing one only in having nothing
  // behind it.
  const std::string missing = core::fs::path_utf8(dir / "missing.pdf");
  const std::pair<std::string, std::optional<ClipboardSubKind>> cases[] = {
      {"", std::nullopt},
      {" \n ", std::nullopt},
      {"  https://example.com/x \n", ClipboardSubKind::Url},
      {"www.example", std::nullopt},
      {"someone@example.com", ClipboardSubKind::Email},
      {"someone@localhost", std::nullopt},
      {"\t#fff", ClipboardSubKind::Color},
      {"rgb(1, 2, 3)", ClipboardSubKind::Color},
      {"rgb(1, 2, 3); color: red", std::nullopt},
      {existing, ClipboardSubKind::Path},
      {" " + existing + " ", ClipboardSubKind::Path},
      {core::fs::path_utf8(dir.path()), ClipboardSubKind::Path},
      {missing, std::nullopt},
      {"report.pdf", std::nullopt},  // relative
      {"file://" + existing, ClipboardSubKind::Url},
      {"just words", std::nullopt},
  };
  for (const auto& [text, sub_kind] : cases) {
    EXPECT_EQ(classify_text_sub_kind(text), sub_kind) << text;
  }
}

}  // namespace
}  // namespace sv::core::clipboard
