/*
 * Checks the text helpers, the Markdown layout and the workbook's limits and contents. Helpers run
 * through tables of cases, a whole Markdown document is compared as one string, and workbooks are
 * rendered to bytes, some of them then read back by openpyxl. Tests that compare local times fix
 * the zone for their own scope, since the results would otherwise depend on the machine. Those
 * that read a workbook back skip themselves when openpyxl is not available, while the limit tests
 * need only the renderer.
 */
#include "core/readable_export/layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/user_error.h"
#include "core/readable_export/export_test_support.h"
#include "testing/temp_dir.h"

namespace sv::core::readable_export {
namespace {

using test_support::text_row;

TEST(MarkdownFencedBlock, TheFenceOutgrowsEveryBacktickRun) {
  struct Case {
    std::string text;
    std::string block;
  };
  // The text with runs of 5 and 2 backticks expects a fence of 6, which shows that the longest run
  // counts and not the last. An empty text still leaves a blank line between its fences.
  const std::vector<Case> cases{
      {"plain", "```text\nplain\n```\n"},
      {"", "```text\n\n```\n"},
      {"a `b` c", "```text\na `b` c\n```\n"},
      {"```js\nx\n```", "````text\n```js\nx\n```\n````\n"},
      {"x ````` y ``", "``````text\nx ````` y ``\n``````\n"},
      {"<b>*not* escaped</b>", "```text\n<b>*not* escaped</b>\n```\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_fenced_block(c.text), c.block) << c.text;
}

TEST(ExportKindLabel, SubKindFirstThenKindThenTheRawValue) {
  struct Case {
    std::string kind;
    std::optional<std::string> sub_kind;
    std::string english;
    std::string chinese;
  };
  // The last two rows hold values that the label table does not know, so both languages are
  // expected to show them unchanged.
  const std::vector<Case> cases{
      {"text", std::nullopt, "Text", "文本"},
      {"text", "url", "Link", "链接"},
      {"text", "email", "Email", "邮箱"},
      {"text", "color", "Color", "颜色"},
      {"text", "path", "Path", "路径"},
      {"text", "html", "HTML", "HTML"},
      {"text", "rtf", "RTF", "RTF"},
      {"image", std::nullopt, "Image", "图片"},
      {"files", std::nullopt, "Files", "文件"},
      {"text", "phone", "phone", "phone"},
      {"sticker", std::nullopt, "sticker", "sticker"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_kind_label(InterfaceLanguage::EnUS, c.kind, c.sub_kind), c.english) << c.kind;
    EXPECT_EQ(export_kind_label(InterfaceLanguage::ZhCN, c.kind, c.sub_kind), c.chinese) << c.kind;
  }
}

TEST(ExportLocalTime, StoredUtcTimesShowInTheLocalZone) {
  // POSIX counts zone offsets as positive to the west of UTC, hence the minus sign for a zone in
  // the east.
  const test_support::LocalZone zone("XST-8");  // eight hours ahead of UTC
  EXPECT_EQ(export_local_time("2024-05-01T23:59:59Z"), "2024-05-02 07:59:59");
  // The fraction is cut off and not rounded, or .987654 would carry the time to 08:00:00.
  EXPECT_EQ(export_local_time("2024-05-01T23:59:59.987654+00:00"), "2024-05-02 07:59:59");
  // The stored offset is applied first: 12:00 at +02:00 is 10:00 UTC, which is 18:00 in this zone.
  EXPECT_EQ(export_local_time("2024-05-01T12:00:00+02:00"), "2024-05-01 18:00:00");
#ifdef _WIN32  // the C runtime's localtime refuses instants before 1970: the stored text stays
  EXPECT_EQ(export_local_time("1969-12-31T23:59:59.5Z"), "1969-12-31T23:59:59.5Z");
#else
  // Half a second before the epoch rounds down to 23:59:59 UTC, so the local time is 07:59:59.
  // Rounding towards zero would give 08:00:00.
  EXPECT_EQ(export_local_time("1969-12-31T23:59:59.5Z"), "1970-01-01 07:59:59");
#endif
  EXPECT_EQ(export_local_time("yesterday"), "yesterday");
  EXPECT_EQ(export_local_time(""), "");
}

TEST(MarkdownHeadingText, ControlCharactersBlankAndSpecialCharactersEscaped) {
  EXPECT_EQ(markdown_heading_text("#1 *star*"), "\\#1 \\*star\\*");
  // The literal is split after \x7f because the following d would be read as another hex digit.
  // U+0085 takes two bytes in UTF-8 yet becomes a single blank.
  EXPECT_EQ(markdown_heading_text("a\tb\nc\x7f"
                                  "d\u0085e"),
            "a b c d e");
  EXPECT_EQ(markdown_heading_text("\\`_{}[]<>!|"), "\\\\\\`\\_\\{\\}\\[\\]\\<\\>\\!\\|");
  // Parentheses, the ampersand and the full stop are not in the escaped set, and multi-byte
  // characters pass through whole.
  EXPECT_EQ(markdown_heading_text("工作 (2024) & co."), "工作 (2024) & co.");
}

TEST(MarkdownLayout, GroupsGetHeadingsWhereTheGroupChangesAndRowsCountAcross) {
  const test_support::LocalZone zone("UTC0");
  ExportRow first = text_row("a", "one");
  ExportRow second = text_row("b", "two");
  second.group_id = "g1";
  second.group_name = "Work";
  second.group_order = 0;
  // An empty note is not the same as none: the expected text has a note label and an empty block
  // for this row.
  second.note = "";
  // Copying the second row carries over its group, so only one "## Work" heading is expected. The
  // note comes along too and has to be reset below.
  ExportRow third = second;
  third.id = "c";
  third.content = "three";
  third.note.reset();
  third.is_favorite = true;
  const std::vector<ExportRow> rows{first, second, third};

  const std::string chinese = test_support::markdown_text(rows, InterfaceLanguage::ZhCN);
  // The row numbers run from 1 to 3 without starting again at the new group, and the row without a
  // group stands under the ungrouped label.
  EXPECT_EQ(chinese,
            "# 斯凯沃数据导出\n\n"
            "这是未加密的可读内容，不是可恢复备份。图片和文件仅保留原始引用，不包含实际资源；"
            "换电脑后可能无法访问。HTML / RTF 保留原始标记。\n\n"
            "## 未分组\n\n"
            "### 1\n\n类型: 文本 · 创建时间: 2024-05-01 10:00:00 · 收藏: 否\n\n"
            "```text\none\n```\n\n"
            "## Work\n\n"
            "### 2\n\n类型: 文本 · 创建时间: 2024-05-01 10:00:00 · 收藏: 否\n\n"
            "```text\ntwo\n```\n\n"
            "备注:\n\n```text\n\n```\n\n"
            "### 3\n\n类型: 文本 · 创建时间: 2024-05-01 10:00:00 · 收藏: 是\n\n"
            "```text\nthree\n```\n\n");
}

TEST(XlsxLimits, RowsBeyondExcelFailBeforeAnythingIsBuilt) {
  // With one row too many, default rows are enough, as the count alone has to cause the failure.
  const std::vector<ExportRow> rows(kXlsxMaxRows + 1);
  auto english = test_support::render_to_bytes(rows, ExportFormat::Xlsx, InterfaceLanguage::EnUS);
  ASSERT_FALSE(english.has_value());
  EXPECT_EQ(english.error().full(),
            "Content exceeds Excel cell or row limits. Use Markdown or a smaller scope");
  auto chinese = test_support::render_to_bytes(rows, ExportFormat::Xlsx, InterfaceLanguage::ZhCN);
  ASSERT_FALSE(chinese.has_value());
  EXPECT_EQ(chinese.error().full(),
            errors::user_error_message(InterfaceLanguage::ZhCN,
                                       errors::UserError::ExportExceedsExcelLimits));
  // The same rows are no trouble for Markdown.
  EXPECT_TRUE(test_support::render_to_bytes(std::vector<ExportRow>(3), ExportFormat::Markdown,
                                            InterfaceLanguage::EnUS));
}

TEST(XlsxLimits, TheLastRowExcelHoldsStillRenders) {
  // With the title row these rows fill the sheet's 1,048,576 exactly. One-letter texts keep so
  // large a workbook cheap to build.
  std::vector<ExportRow> rows(kXlsxMaxRows, text_row("x", "x"));
  auto workbook = test_support::render_to_bytes(rows, ExportFormat::Xlsx, InterfaceLanguage::EnUS);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().full();
  // An XLSX file is a ZIP archive, whose first two bytes are "PK".
  EXPECT_EQ(workbook->substr(0, 2), "PK");
}

// Excel's cell limit is in UTF-16 units, so the cases mix characters whose UTF-8 length and UTF-16
// length differ. A count of bytes or of code points would fail some of them.
TEST(XlsxLimits, CellsCountUtf16CodeUnits) {
  const std::string emoji = "\U0001F600";  // two UTF-16 code units
  struct Case {
    std::string name;
    ExportRow row;
    bool renders;
  };
  auto with_content = [](std::string content) { return text_row("c", std::move(content)); };
  auto with_note = [](std::string note) {
    ExportRow row = text_row("n", "short");
    row.note = std::move(note);
    return row;
  };
  auto with_group = [](std::string name) {
    ExportRow row = text_row("g", "short");
    row.group_id = "g";
    row.group_name = std::move(name);
    return row;
  };
  std::string widest_emoji;
  // 16,383 emoji make 32,766 units. One "a" more reaches the limit of 32,767, while another emoji
  // gives 32,768 and goes over it.
  for (int i = 0; i < 16383; ++i) widest_emoji += emoji;
  // The last case is 32,767 units long as stored and so within the limit, but its control
  // character grows to seven in the sheet: 32,766 + 7 = 32,773.
  const std::vector<Case> cases{
      {"content at the limit", with_content(std::string(kXlsxMaxCellUnits, 'a')), true},
      {"content one over", with_content(std::string(kXlsxMaxCellUnits + 1, 'a')), false},
      {"emoji at the limit", with_content(widest_emoji + "a"), true},
      {"emoji one over", with_content(widest_emoji + emoji), false},
      {"chinese at the limit", with_content([] {
         std::string s;
         // Each of these characters is one UTF-16 unit but three UTF-8 bytes, so the text passes
         // at 98,301 bytes.
         for (std::size_t i = 0; i < kXlsxMaxCellUnits; ++i) s += "字";
         return s;
       }()),
       true},
      {"note one over", with_note(std::string(kXlsxMaxCellUnits + 1, 'n')), false},
      {"group name one over", with_group(std::string(kXlsxMaxCellUnits + 1, 'g')), false},
      // The escape of a control takes seven characters in the sheet, which
      // the writer counts too.
      {"escapes past the writer's limit",
       with_content(std::string(kXlsxMaxCellUnits - 1, 'a') + '\x01'), false},
  };
  for (const auto& c : cases) {
    // A good row goes first, so that a failure is also seen when the writing of rows has already
    // begun.
    const std::vector<ExportRow> rows{text_row("before", "fine"), c.row};
    auto workbook =
        test_support::render_to_bytes(rows, ExportFormat::Xlsx, InterfaceLanguage::EnUS);
    EXPECT_EQ(workbook.has_value(), c.renders) << c.name;
    // The error is read only when there is one. If a case renders against expectation, the check
    // above has already recorded it.
    if (!c.renders && !workbook) {
      EXPECT_EQ(workbook.error().user_error(), errors::UserError::ExportExceedsExcelLimits);
      EXPECT_EQ(workbook.error().message(),
                errors::user_error_message(InterfaceLanguage::EnUS,
                                           errors::UserError::ExportExceedsExcelLimits));
    }
  }
}

// Every text comes back from the workbook as it was: the characters that XML
// cannot hold, the NUL the writer's C strings would cut at, the carriage
// return a reader would turn into a line feed, and texts that look like the
// format's own escapes. openpyxl parses the sheet with a strict XML parser.
TEST(XlsxLayout, EveryTextReadsBackAsStored) {
  if (!test_support::openpyxl_available()) {
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/bootstrap installs it)";
  }
  std::string controls;
  // The loop starts at 1 because NUL has a text of its own. Tab, line feed and carriage return are
  // included in the run.
  for (char c = 1; c < 0x20; ++c) controls += c;
  // The first text passes its length, 6 + 1 + 5 = 12, because a string built from the bare literal
  // would stop at the NUL.
  const std::vector<std::string> texts{
      std::string("before\0after", 12),
      "a\uFFFFb\uFFFEc",
      controls,
      "line\r\nbreak\rend",
      "typed _x000D_ and _x005F_ and _X00e9_ by hand",
      "_x000D",                                    // not a whole escape: as it is
      "kept \uFDD0 \U0001FFFE \U0010FFFF \uFFFD",  // XML holds these
      "tab\tand\nline feed",
  };
  std::vector<ExportRow> rows;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ExportRow row = text_row(std::to_string(i), texts[i]);
    // The same text goes into the note and the group name as well, so that each free-text column
    // is tested and not just the content.
    row.note = texts[i];
    row.group_id = "g";
    row.group_name = texts[i];
    rows.push_back(row);
  }
  auto workbook = test_support::render_to_bytes(rows, ExportFormat::Xlsx, InterfaceLanguage::EnUS);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().full();
  const sv::testing::TempDir temp;
  sv::testing::write_file(temp / "texts.xlsx", *workbook);
  const json::Document book = test_support::read_workbook(temp / "texts.xlsx");
  const json::Document& cells = book["Skelvoran"]["cells"];
  // The title row is the first entry of cells, hence the extra one here and the i + 1 below.
  ASSERT_EQ(cells.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json::Document& row = cells[i + 1];
    // Columns 0, 2 and 3 are Group, Content and Note; column 1 is the type label, which does not
    // carry the text.
    EXPECT_EQ(row[0]["value"], texts[i]) << "group " << i;
    EXPECT_EQ(row[2]["value"], texts[i]) << "content " << i;
    EXPECT_EQ(row[3]["value"], texts[i]) << "note " << i;
  }
}

// Bytes that are not UTF-8 cannot go into a workbook: each becomes U+FFFD
// and the rest of the text stays.
TEST(XlsxLayout, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  if (!test_support::openpyxl_available()) {
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/bootstrap installs it)";
  }
  // The bytes ff and fe occur nowhere in UTF-8, and ed a0 80 would encode a surrogate, which UTF-8
  // forbids. Replacement goes byte by byte, so the expected text has two marks and then three, not
  // one for the whole sequence.
  const std::vector<ExportRow> rows{text_row("a", "ok \xff\xfe end \xed\xa0\x80")};
  auto workbook = test_support::render_to_bytes(rows, ExportFormat::Xlsx, InterfaceLanguage::EnUS);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().full();
  const sv::testing::TempDir temp;
  sv::testing::write_file(temp / "bytes.xlsx", *workbook);
  const json::Document book = test_support::read_workbook(temp / "bytes.xlsx");
  EXPECT_EQ(book["Skelvoran"]["cells"][1][2]["value"], "ok \uFFFD\uFFFD end \uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace sv::core::readable_export
