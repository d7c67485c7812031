/*
 * Exports a small SQLite history into a temporary folder and reads the results back, Markdown as
 * text and workbooks through openpyxl. The fixture fills the database, and its helpers query a
 * snapshot and publish it, so those cases exercise query, rendering and publishing together.
 * Folder listings after success and failure show that only final names remain. The last two tests
 * need no database: one gives the file writer small writers of its own, the other runs the naming
 * function over a table.
 */
#include "core/readable_export/publish.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/user_error.h"
#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/readable_export/export_test_support.h"
#include "core/readable_export/layout.h"
#include "core/readable_export/snapshot.h"
#include "testing/temp_dir.h"

namespace sv::core::readable_export {
namespace {

using test_support::add_group;
using test_support::add_item;
namespace fs = std::filesystem;

// Lists one level only, hidden names included, so a leftover temporary file or staging folder
// breaks an equality check. The set makes the result independent of the order in which the
// directory is read.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(core::fs::path_utf8(entry.path().filename()));
  }
  return names;
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A small history: three groups (one with Markdown specials in its name),
// ungrouped items, notes (one empty), fenced content, a link, an image, a
// file list, a favourite, a sensitive item and Chinese text.
class ReadableExportTest : public ::testing::Test {
 protected:
  ReadableExportTest() : db_(test_support::item_database(temp_ / "clipboard.db")) {
    fs::create_directory(out_);
    // The last argument is the sort order. Expected results list the ungrouped items first, then
    // the groups 0, 1 and 2.
    add_group(*db_, "g-work", "Work", 0);
    add_group(*db_, "g-code", "#code *snippets*", 1);
    add_group(*db_, "g-cn", "中文 / 笔记", 2);
    // The minute becomes part of the creation time, here 2024-05-01 10:01:00, and the expected
    // rows within each group follow it.
    add_item(*db_, {.id = "i01", .content = "loose text", .minute = 1});
    add_item(*db_, {.id = "i02",
                    .content = "C:\\pictures\\cat.png",
                    .minute = 2,
                    .kind = "files",
                    .note = "two files"});
    add_item(*db_, {.id = "i03",
                    .content = "https://example.com/a?b=1",
                    .group_id = "g-work",
                    .minute = 3,
                    .sub_kind = "url",
                    .favorite = true});
    add_item(*db_, {.id = "i04",
                    .content = "ab/abcdef.png",
                    .group_id = "g-work",
                    .minute = 4,
                    .kind = "image",
                    .note = ""});
    // Left out unless a test sets include_sensitive, which changes the expected row counts below.
    add_item(*db_, {.id = "i05",
                    .content = "password: hunter2",
                    .group_id = "g-work",
                    .minute = 5,
                    .sensitive = true});
    // The line of three backticks would close a Markdown fence of the same length early, and the
    // two-line note tests line breaks outside the content.
    add_item(*db_, {.id = "i06",
                    .content = "Use ```fences``` like\n```\ncode\n```",
                    .group_id = "g-code",
                    .minute = 6,
                    .note = "line one\nline two"});
    add_item(*db_, {.id = "i07",
                    .content = "<b>bold</b>",
                    .group_id = "g-code",
                    .minute = 7,
                    .sub_kind = "html"});
    add_item(
        *db_,
        {.id = "i08", .content = "你好，世界", .group_id = "g-cn", .minute = 8, .favorite = true});
  }

  // A failed query is recorded without ending the test, because a function that returns a value
  // cannot use ASSERT. The caller then goes on with an empty snapshot.
  ExportSnapshot snapshot(const ExportOptions& options,
                          InterfaceLanguage language = InterfaceLanguage::EnUS) {
    auto result = readable_export_query(*db_, options, language);
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return result ? std::move(*result) : ExportSnapshot{};
  }

  // The same options and language go to the query and to the publisher, so selection and output
  // agree. The temporary snapshot lives until the publish call returns, which the row views inside
  // it need. The query runs even when the destination is going to be refused.
  Result<fs::path> publish(const ExportOptions& options, const fs::path& destination,
                           InterfaceLanguage language = InterfaceLanguage::EnUS) {
    return publish_readable_export(snapshot(options, language), destination, options, language);
  }

  // The order of these members matters: the output path and the database path both come from
  // temp_, so it must be built before them. Destruction runs backwards, so the database closes
  // before its folder goes. The fixed zone keeps the rendered times the same on every machine.
  const test_support::LocalZone zone_{"UTC0"};
  sv::testing::TempDir temp_;
  fs::path out_ = temp_ / "out";
  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(ReadableExportTest, MarkdownOfTheWholeHistoryMatchesTheFixture) {
  auto written = publish({.format = ExportFormat::Markdown}, out_ / "history.md");
  ASSERT_TRUE(written.has_value()) << written.error().full();
  EXPECT_EQ(*written, out_ / "history.md");
  // Compares the whole text, so a change to the Markdown layout needs the stored fixture changed
  // with it. These options take in every group and the ungrouped items but not the sensitive one.
  EXPECT_EQ(sv::testing::read_file(*written),
            sv::testing::read_file(test_support::testdata_file("small_history.md")));
  EXPECT_EQ(entries(out_), std::set<std::string>{"history.md"});  // no temporary file left
}

TEST_F(ReadableExportTest, TheWorkbookReadsBackWithOpenpyxl) {
  if (!test_support::openpyxl_available()) {
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/bootstrap installs it)";
  }
  // With the sensitive item included, all eight items reach the sheet.
  const ExportOptions options{.format = ExportFormat::Xlsx, .include_sensitive = true};
  auto written = publish(options, out_ / "history.xlsx");
  ASSERT_TRUE(written.has_value()) << written.error().full();
  const json::Document book = test_support::read_workbook(*written);

  EXPECT_EQ(book["sheets"], json::Document::parse(R"(["Skelvoran", "Info"])"));
  const json::Document& sheet = book["Skelvoran"];
  EXPECT_EQ(sheet["freeze"], "A2");
  // One title row and eight items make nine rows over the six columns A to F. The freeze at A2
  // keeps the title row in view.
  EXPECT_EQ(sheet["filter"], "A1:F9");
  const std::vector<std::pair<std::string, double>> widths{
      {"A", 20}, {"B", 12}, {"C", 70}, {"D", 30}, {"E", 28}};
  for (const auto& [column, width] : widths) {
    // Stops here when the column is missing, since the next check indexes it.
    ASSERT_TRUE(sheet["widths"].contains(column)) << column;
    // Excel stores the width with its padding for the cell margins.
    EXPECT_NEAR(sheet["widths"][column].get<double>(), width, 1.0) << column;
  }
  EXPECT_FALSE(sheet["widths"].contains("F"));

  std::vector<std::vector<std::string>> values;
  for (const auto& row : sheet["cells"]) {
    std::vector<std::string> line;
    for (const auto& cell : row) {
      // An empty cell and an empty string both become "", so the item with an empty note and those
      // without one look alike here.
      line.push_back(cell["value"].is_null() ? "" : cell["value"].get<std::string>());
    }
    values.push_back(line);
  }
  const std::vector<std::vector<std::string>> expected{
      {"Group", "Type", "Content", "Note", "Created at", "Favorite"},
      {"Ungrouped", "Text", "loose text", "", "2024-05-01 10:01:00", "No"},
      {"Ungrouped", "Files", "C:\\pictures\\cat.png", "two files", "2024-05-01 10:02:00", "No"},
      {"Work", "Link", "https://example.com/a?b=1", "", "2024-05-01 10:03:00", "Yes"},
      {"Work", "Image", "ab/abcdef.png", "", "2024-05-01 10:04:00", "No"},
      {"Work", "Text", "password: hunter2", "", "2024-05-01 10:05:00", "No"},
      {"#code *snippets*", "Text", "Use ```fences``` like\n```\ncode\n```", "line one\nline two",
       "2024-05-01 10:06:00", "No"},
      {"#code *snippets*", "HTML", "<b>bold</b>", "", "2024-05-01 10:07:00", "No"},
      {"中文 / 笔记", "Text", "你好，世界", "", "2024-05-01 10:08:00", "Yes"},
  };
  EXPECT_EQ(values, expected);
  for (const auto& cell : sheet["cells"][0]) EXPECT_TRUE(cell["bold"].get<bool>());
  // Starts at 1 to pass over the title row, which alone is bold.
  for (std::size_t row = 1; row < sheet["cells"].size(); ++row) {
    for (const auto& cell : sheet["cells"][row]) {
      EXPECT_FALSE(cell["bold"].get<bool>());
      EXPECT_TRUE(cell["wrap"].get<bool>());
    }
  }

  const json::Document& info = book["Info"];
  ASSERT_EQ(info["cells"].size(), 1u);
  ASSERT_EQ(info["cells"][0].size(), 1u);
  EXPECT_EQ(info["cells"][0][0]["value"], export_texts(InterfaceLanguage::EnUS).notice);
  EXPECT_FALSE(info["cells"][0][0]["wrap"].get<bool>());
}

TEST_F(ReadableExportTest, ChineseWorkbookTitlesAndLabels) {
  if (!test_support::openpyxl_available()) {
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/bootstrap installs it)";
  }
  // The group list is set, so include_ungrouped takes effect here; without a list it would be
  // ignored.
  const ExportOptions options{.format = ExportFormat::Xlsx,
                              .group_ids = std::vector<std::string>{"g-work"},
                              .include_ungrouped = true};
  auto written = publish(options, out_ / "历史.xlsx", InterfaceLanguage::ZhCN);
  ASSERT_TRUE(written.has_value()) << written.error().full();
  const json::Document book = test_support::read_workbook(*written);
  const json::Document& cells = book["Skelvoran"]["cells"];
  ASSERT_EQ(cells.size(), 5u);  // titles, two ungrouped, two of work (the sensitive one left out)
  EXPECT_EQ(cells[0][0]["value"], "分组");
  EXPECT_EQ(cells[0][5]["value"], "收藏");
  EXPECT_EQ(cells[1][0]["value"], "未分组");
  // Row 0 holds the titles and rows 1 and 2 the ungrouped items, so row 3 is the first item of the
  // chosen group: the link that is also the favourite.
  EXPECT_EQ(cells[3][1]["value"], "链接");
  EXPECT_EQ(cells[3][5]["value"], "是");
  EXPECT_EQ(book["Skelvoran"]["filter"], "A1:F5");
  EXPECT_EQ(book["Info"]["cells"][0][0]["value"], export_texts(InterfaceLanguage::ZhCN).notice);
}

TEST_F(ReadableExportTest, SplitExportPublishesOneFilePerGroupInANewFolder) {
  const ExportOptions options{.format = ExportFormat::Markdown, .split_by_group = true};
  auto first = publish(options, out_);
  ASSERT_TRUE(first.has_value()) << first.error().full();
  EXPECT_EQ(first->parent_path(), out_);
  // The whole name has to match: eight digits of date, six of time, then a random UUID, whose
  // third block starts with 4 and whose fourth starts with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      core::fs::path_utf8(first->filename()),
      std::regex("Skelvoran-Export-[0-9]{8}-[0-9]{6}-"
                 "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *first;
  // The ungrouped items count as a group and take number 001. "*" and "/" turn into "_", while "#"
  // is allowed in file names and stays.
  EXPECT_EQ(entries(*first),
            (std::set<std::string>{"001-Ungrouped.md", "002-Work.md", "003-#code _snippets_.md",
                                   "004-中文 _ 笔记.md"}));
  for (const auto& name : entries(*first)) {
    const std::string text = sv::testing::read_file(*first / core::fs::path_from_utf8(name));
    // The blank after "##" keeps "###" headings out of the count, so this finds exactly one group
    // heading per file.
    EXPECT_EQ(count_of(text, "\n## "), 1u) << name;
    EXPECT_EQ(count_of(text, "\n### 1\n"), 1u) << name;  // numbering starts again
  }
  // The heading keeps the group's real name with its Markdown characters escaped; only the file
  // name has them replaced.
  EXPECT_NE(sv::testing::read_file(*first / "003-#code _snippets_.md")
                .find("## \\#code \\*snippets\\*\n"),
            std::string::npos);

  // A second export in the same second gets a folder of its own.
  auto second = publish(options, out_);
  ASSERT_TRUE(second.has_value()) << second.error().full();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(entries(out_).size(), 2u);  // the two folders and no staging folder
}

TEST_F(ReadableExportTest, AnExistingFileIsReplaced) {
  sv::testing::write_file(out_ / "history.md", "old content");
  // Default options mean Markdown in one file, so the ".md" target is accepted.
  auto written = publish({}, out_ / "history.md");
  ASSERT_TRUE(written.has_value()) << written.error().full();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with this title.
  EXPECT_EQ(sv::testing::read_file(out_ / "history.md").rfind("# Skelvoran data export\n", 0), 0u);
  EXPECT_EQ(entries(out_), std::set<std::string>{"history.md"});
}

TEST_F(ReadableExportTest, UnusableDestinationsAreRefused) {
  sv::testing::write_file(out_ / "file.md", "x");
  struct Case {
    std::string name;
    ExportOptions options;
    fs::path destination;
  };
  const ExportOptions markdown{.format = ExportFormat::Markdown};
  const ExportOptions xlsx{.format = ExportFormat::Xlsx};
  const ExportOptions split{.split_by_group = true};
  // Each row fails one of the checks on the destination. The relative paths are refused before
  // anything looks them up on disk. "history.MD" fails because case counts, and ".md" because a
  // leading dot starts a hidden name, not an extension.
  const std::vector<Case> cases{
      {"relative file", markdown, "out/history.md"},
      {"relative folder", split, "out"},
      {"upper-case extension", markdown, out_ / "history.MD"},
      {"no extension", markdown, out_ / "history"},
      {"the other format's extension", xlsx, out_ / "history.md"},
      {"a hidden file without extension", markdown, out_ / ".md"},
      {"missing folder", markdown, out_ / "missing" / "history.md"},
      {"parent is a file", markdown, out_ / "file.md" / "history.md"},
      {"split into a file", split, out_ / "file.md"},
      {"split into a missing folder", split, out_ / "missing"},
  };
  for (const auto& c : cases) {
    for (const InterfaceLanguage language : {InterfaceLanguage::EnUS, InterfaceLanguage::ZhCN}) {
      auto written = publish(c.options, c.destination, language);
      ASSERT_FALSE(written.has_value()) << c.name;
      // The full text equals the bare user message, so no step name or system error may be added
      // to it.
      EXPECT_EQ(written.error().full(),
                errors::user_error_message(language, errors::UserError::ExportTargetInvalid))
          << c.name;
    }
  }
  // None of the refused runs created a file or folder; only the file made at the top is left.
  EXPECT_EQ(entries(out_), std::set<std::string>{"file.md"});
}

TEST_F(ReadableExportTest, AFailedSplitExportLeavesNoHalfWrittenFolder) {
  // The last group cannot go into a workbook; the groups before it are
  // already written when that shows. The error names the record by its
  // time and first words, so that the user can find it.
  db_->exec(("UPDATE clipboard_items SET content = 'Minutes of the\n\n  long meeting " +
             std::string(40000, 'x') + "' WHERE id = 'i08'")
                .c_str());
  // An Excel cell holds at most 32,767 characters, and the changed item has over 40,000. Its group
  // has the highest sort order, so three files are complete before the failure.
  const ExportOptions options{.format = ExportFormat::Xlsx, .split_by_group = true};
  auto written = publish(options, out_);
  ASSERT_FALSE(written.has_value());
  // The error code can still be read after the record's description has been added to the message.
  EXPECT_EQ(written.error().user_error(), errors::UserError::ExportExceedsExcelLimits);
  // The quoted start is 40 characters long: "Minutes of the long meeting " takes 28 and twelve x
  // fill the rest. The line breaks and blanks after "the" have shrunk to one blank.
  EXPECT_EQ(written.error().full(),
            "Content exceeds Excel cell or row limits. Use Markdown or a smaller scope: the "
            "record of 2024-05-01 10:08:00 \u201cMinutes of the long meeting "
            "xxxxxxxxxxxx\u2026\u201d");
  // The staging folder's name starts with a dot but would still be listed, so an empty set proves
  // that it was removed with its files.
  EXPECT_TRUE(entries(out_).empty());

  auto chinese = publish(options, out_, InterfaceLanguage::ZhCN);
  ASSERT_FALSE(chinese.has_value());
  EXPECT_EQ(chinese.error().full(),
            "内容超过 Excel 的单元格或行数限制，请改用 Markdown 或缩小导出范围: 记录 2024-05-01 "
            "10:08:00「Minutes of the long meeting xxxxxxxxxxxx\u2026」");

  // The same for a single file: nothing appears, no temporary file stays.
  auto single = publish({.format = ExportFormat::Xlsx}, out_ / "history.xlsx");
  ASSERT_FALSE(single.has_value());
  EXPECT_TRUE(entries(out_).empty());
}

TEST(WriteReadableExportFile, FailuresNameTheirStep) {
  const ExportFileWriter write_x = [](const fs::path&, int fd) {
    return core::fs::write_all(fd, "x");
  };
  // A bare file name has no parent path, so this fails before a temporary file is created or the
  // writer is called.
  auto no_parent = write_readable_export_file("history.md", write_x);
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error().full(), "missing export parent");

  const sv::testing::TempDir temp;
  auto missing_folder = write_readable_export_file(temp / "missing" / "history.md", write_x);
  ASSERT_FALSE(missing_folder.has_value());
  // Checks only the outermost step name, not the system's reason beneath it.
  EXPECT_EQ(missing_folder.error().message(), "create export temporary file");

  // A file cannot be renamed over a folder. Creating, filling and flushing the temporary file
  // therefore succeed, and only the last step fails, with a finished temporary file to clean up.
  fs::create_directory(temp / "taken.md");
  fs::create_directory(temp / "taken.md" / "inside");
  auto over_a_folder = write_readable_export_file(temp / "taken.md", write_x);
  ASSERT_FALSE(over_a_folder.has_value());
  EXPECT_EQ(over_a_folder.error().message(), "publish readable export file");
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"taken.md"});  // the temporary file went

  // A writer that fails half way: its error, and no file of any name stays.
  auto broken =
      write_readable_export_file(temp / "broken.md", [](const fs::path&, int fd) -> Result<void> {
        // Puts some bytes into the temporary file first, so the cleanup has to remove a file that
        // already has content.
        SV_TRY(core::fs::write_all(fd, "half"));
        return fail(Error("disk full").context("write readable export"));
      });
  ASSERT_FALSE(broken.has_value());
  // The full text joins the step and its cause with a colon, and the writer's error arrives
  // without a further step name added.
  EXPECT_EQ(broken.error().full(), "write readable export: disk full");
  EXPECT_EQ(entries(temp.path()), std::set<std::string>{"taken.md"});
}

TEST(SplitExportFileName, NumbersAndNameParts) {
  struct Case {
    std::size_t number;
    std::string name;
    ExportFormat format;
    std::string file;
  };
  const std::vector<Case> cases{
      {1, "Work", ExportFormat::Markdown, "001-Work.md"},
      {12, "Work", ExportFormat::Xlsx, "012-Work.xlsx"},
      {999, "Work", ExportFormat::Markdown, "999-Work.md"},
      {1000, "Work", ExportFormat::Markdown, "1000-Work.md"},
      {1, "a/b", ExportFormat::Markdown, "001-a_b.md"},
      {1, " ..word.. ", ExportFormat::Markdown, "001-word.md"},
      {1, "???", ExportFormat::Markdown, "001-___.md"},
      {1, "...", ExportFormat::Markdown, "001-group.md"},
      {1, "   ", ExportFormat::Markdown, "001-group.md"},
      {1, "", ExportFormat::Markdown, "001-group.md"},
      {1, "<a>:\"b\"\\c|d?e*", ExportFormat::Markdown, "001-_a___b__c_d_e_.md"},
      {1, "tab\there\x7f\u0085", ExportFormat::Markdown, "001-tab_here__.md"},
      {1, "中文 / 笔记", ExportFormat::Markdown, "001-中文 _ 笔记.md"},
      {1, std::string(59, 'x') + "yz", ExportFormat::Markdown,
       "001-" + std::string(59, 'x') + "y.md"},
      {1, std::string(59, 'x') + "字z", ExportFormat::Markdown,
       "001-" + std::string(59, 'x') + "字.md"},
      {1, std::string(59, 'x') + " z", ExportFormat::Markdown,
       "001-" + std::string(59, 'x') + ".md"},  // cut first, then stripped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_export_file_name(c.number, c.name, c.format), c.file) << c.name;
  }
}

}  // namespace
}  // namespace sv::core::readable_export
