#include "ui/text_measure.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "ui/fonts.h"

namespace sv::ui {
namespace {

constexpr float kFontSize = 16.0F;

// The advance of one character in the pinned UI font, as the wrapper
// measures it.
qreal advance(const char* utf8) {
  return QFontMetricsF(ui_font(kFontSize)).horizontalAdvance(QString::fromUtf8(utf8));
}

// A width at which the line holds `fits` px but not one more character:
// the wrap width (width - 1) is half a pixel past it.
float width_for(qreal fits) { return static_cast<float>(fits + 1.5); }

using Ranges = std::vector<TextRange>;

TEST(MeasureTextWrapped, AFamilyEmojiStaysWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine the windows platform does not keep the sequence in one cluster "
                  "of the pinned colour emoji font (a bitmap font) as Linux does";
#endif
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
      "\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl, 18 bytes
  EXPECT_EQ(measure_text_wrapped(family + "x", 2, kFontSize), (Ranges{{0, 18}, {18, 19}}));
}

TEST(MeasureTextWrapped, EdgeTable) {
  const std::string marked = "e\xCC\x81\xCC\xA3";  // e with two combining marks, 5 bytes
  struct Case {
    const char* name;
    std::string text;
    float width;
    Ranges lines;
  };
  const Case cases[] = {
      {"empty text", "", 100, {{0, 0}}},
      {"blank hard line", "a\n\nb", 100, {{0, 1}, {2, 2}, {3, 4}}},
      {"final line feed", "ab\n", 100, {{0, 2}, {3, 3}}},
      {"fits", "hello\nworld", 400, {{0, 5}, {6, 11}}},
      {"carriage return stays", "a\r\nb", 400, {{0, 2}, {3, 4}}},
      {"tiny width: one cluster a line", "abc", 2, {{0, 1}, {1, 2}, {2, 3}}},
      {"tiny width: zero width", "ab", 0, {{0, 1}, {1, 2}}},
      {"combining marks stay whole", marked + "x", 2, {{0, 5}, {5, 6}}},
      {"ideograph moves down with the full stop",
       "中文。",
       width_for(advance("中") + advance("文")),
       {{0, 3}, {3, 9}}},
      {"a lone ideograph keeps its line", "中。", width_for(advance("中")), {{0, 3}, {3, 6}}},
      {"break at the next word, space kept",
       "ab cd",
       width_for(advance("a") + advance("b") + advance(" ")),
       {{0, 3}, {3, 5}}},
      {"long word breaks where it overflows",
       "abcd",
       width_for(advance("a") + advance("b") + advance("c")),
       {{0, 3}, {3, 4}}},
      {"a closing quote takes its whole word along",
       "Delete \u201cFamily & Friends\u201d?",
       width_for(QFontMetricsF(ui_font(kFontSize))
                     .horizontalAdvance(QString::fromUtf8("Delete \u201cFamily & Friends"))),
       {{0, 19}, {19, 30}}},
      {"a word that fills its line gives its last letter to the quote",
       "Friends\u201d",
       width_for(QFontMetricsF(ui_font(kFontSize)).horizontalAdvance(QStringLiteral("Friends"))),
       {{0, 6}, {6, 10}}},
      {"comma does not start a line",
       "中文，好",
       width_for(advance("中") + advance("文")),
       {{0, 3}, {3, 9}, {9, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(measure_text_wrapped(c.text, c.width, kFontSize), c.lines);
  }
}

TEST(MeasureTextWrapped, LinesCoverTheTextInOrder) {
  const std::string text =
      "Skelvoran keeps every copy. 剪贴板历史记录，搜索、预览并粘贴。\nSecond line "
      "with words\n\n尾";
  for (const float width : {30.0F, 90.0F, 250.0F}) {
    const auto lines = measure_text_wrapped(text, width, kFontSize);
    ASSERT_FALSE(lines.empty());
    std::size_t expected_start = 0;
    for (const TextRange& line : lines) {
      if (line.start != expected_start) {
        EXPECT_EQ(text[expected_start], '\n');
        expected_start += 1;
      }
      EXPECT_EQ(line.start, expected_start);
      EXPECT_GE(line.end, line.start);
      // No line begins with a closing mark when the line before can give it
      // a cluster (at 30 px a line holds one ideograph, so it cannot).
      if (width > 30.0F && line.start > 0 && text[line.start - 1] != '\n') {
        EXPECT_NE(text.substr(line.start, 3), "，");
        EXPECT_NE(text.substr(line.start, 3), "。");
      }
      expected_start = line.end;
    }
    EXPECT_EQ(expected_start, text.size());
  }
}

// A line of megabytes is wrapped a window at a time: where one window ends
// and the next begins, the lines break as everywhere else, after a space
// and within the width. A single cluster longer than a window (one letter
// under hundreds of thousands of accents) is cut where a window ends.
TEST(MeasureTextWrapped, AVeryLongLineBreaksAlikeAcrossItsWindows) {
  const std::string unit = "lorem ipsum dolor sit amet, 剪贴板 ";
  std::string text;
  while (text.size() < 1'200'000) text += unit;
  const float width = 300.0F;
  const auto lines = measure_text_wrapped(text, width, kFontSize);
  const QFontMetricsF metrics(ui_font(kFontSize));
  std::size_t covered = 0;
  for (const TextRange& line : lines) {
    ASSERT_EQ(line.start, covered);
    const QString shown =
        QString::fromUtf8(text.data() + line.start, static_cast<qsizetype>(line.end - line.start));
    ASSERT_LE(metrics.horizontalAdvance(shown.trimmed()), width) << line.start;
    // Each line ends at a space or before an ideograph, never inside a word.
    const char last = text[line.end - 1];
    const char next = line.end < text.size() ? text[line.end] : ' ';
    ASSERT_TRUE(last == ' ' || (static_cast<unsigned char>(next) & 0x80) != 0 ||
                (static_cast<unsigned char>(last) & 0x80) != 0)
        << line.start;
    covered = line.end;
  }
  EXPECT_EQ(covered, text.size());

  std::string marks;
  while (marks.size() < 600'000) marks += "\xCC\x81";  // combining acute accents
  const auto cut = measure_text_wrapped("e" + marks, width, kFontSize);
  EXPECT_GT(cut.size(), 1U);
  EXPECT_EQ(cut.back().end, marks.size() + 1);
}

TEST(LineStartForbidden, ExactlyTheClosingMarks) {
  const char32_t forbidden[] = {0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011,
                                0x3015, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF1A, 0xFF1B,
                                0xFF1F, 0xFF3D, 0xFF5D, 0x2019, 0x201D, 0x2026, 0x00B7};
  for (const char32_t c : forbidden) EXPECT_TRUE(is_line_start_forbidden(c)) << int(c);
  for (const char32_t c : {U'a', U'.', U',', U')', char32_t{0x3000}, char32_t{0x300C},
                           char32_t{0xFF0E}, char32_t{0x2018}, char32_t{0x201C}}) {
    EXPECT_FALSE(is_line_start_forbidden(c)) << int(c);
  }
}

}  // namespace
}  // namespace sv::ui
