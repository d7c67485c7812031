/*
 * Checks the two-step export end to end: preview a selection, pass its fingerprint to the run,
 * then inspect the returned path and what lies in the output folder. The fixture stores three
 * known items whose counts the expectations rely on. Between the two steps some tests change the
 * store or the language to show that a run writes what was confirmed or nothing at all. Listing
 * the output folder afterwards also catches leftovers of temporary or staging work.
 */
#include "core/ops/readable_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/clipboard/ingest.h"
#include "core/fs/path_text.h"
#include "core/root/root_test_support.h"
#include "testing/temp_dir.h"

namespace sv::core::ops {
namespace {

namespace rx = readable_export;
namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kDataChanged = "Export data changed. Preview again before confirming";

// A running English core with a group "Work" (one item) and two items
// without a group, one of them sensitive.
class ReadableExportOps : public root::test_support::RunningCore {
 protected:
  // The group row goes in before the item that names it. The sensitive item has no group, so
  // Ungrouped holds two items of which one is skipped by default.
  void SetUp() override {
    start({.locale = "en_US.UTF-8"});
    execute(
        "INSERT INTO clipboard_groups (id, name, icon, sort_order, created_at, updated_at) "
        "VALUES ('g-work', 'Work', '', 0, '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')");
    ungrouped_ = insert_text("plain note");
    db::ClipboardItem work = text_item("meeting at noon");
    work.group_id = "g-work";
    work_ = insert(std::move(work));
    db::ClipboardItem secret = text_item("hunter2-password");
    secret.is_sensitive = true;
    secret_ = insert(std::move(secret));
  }

  // Builds a record without storing it, so a test can set the group or the sensitive flag before
  // inserting. On failure it records the error and returns an empty record.
  static db::ClipboardItem text_item(std::string_view text) {
    auto item = clipboard::plain_text_record(text);
    EXPECT_TRUE(item.has_value());
    return item.value_or(db::ClipboardItem{});
  }

  Result<rx::ExportPreview> preview(const rx::ExportOptions& options) {
    return run(preview_readable_export(root(), options));
  }
  Result<stdfs::path> export_to(const rx::ExportOptions& options, const stdfs::path& destination,
                                const std::string& fingerprint) {
    return run(run_readable_export(root(), options, destination, fingerprint));
  }

  // Directory iteration has no fixed order, so compare the result directly only when at most one
  // entry is expected.
  [[nodiscard]] std::vector<stdfs::path> out_entries() const {
    std::vector<stdfs::path> entries;
    for (const auto& entry : stdfs::directory_iterator(out_.path()))
      entries.push_back(entry.path());
    return entries;
  }

  // The destination of the exports, new for each test, so an entry found in it comes from that
  // test's own runs.
  sv::testing::TempDir out_;
  db::ClipboardItem ungrouped_;
  db::ClipboardItem work_;
  db::ClipboardItem secret_;
};

TEST_F(ReadableExportOps, TheRunWritesWhatThePreviewShowed) {
  const rx::ExportOptions options{.format = rx::ExportFormat::Markdown};
  auto shown = preview(options);
  ASSERT_TRUE(shown.has_value()) << shown.error().full();
  // Three items are stored and the sensitive one is left out: two rows exported, one skipped.
  // Without a split both groups share one file.
  EXPECT_EQ(shown->rows, 2u);
  EXPECT_EQ(shown->files, 1u);
  EXPECT_EQ(shown->sensitive_skipped, 1u);
  EXPECT_EQ(shown->text_rows, 2u);
  // Items without a group are summarised under an empty id and listed first. Ungrouped counts 1,
  // not 2, as the skipped item is not part of it.
  EXPECT_THAT(shown->groups, ElementsAre(rx::ExportGroupSummary{"", "Ungrouped", 1},
                                         rx::ExportGroupSummary{"g-work", "Work", 1}));
  EXPECT_EQ(shown->fingerprint.size(), 64u);

  const stdfs::path destination = out_.path() / "history.md";
  auto written = export_to(options, destination, shown->fingerprint);
  ASSERT_TRUE(written.has_value()) << written.error().full();
  EXPECT_EQ(*written, destination);
  const std::string markdown = sv::testing::read_file(destination);
  EXPECT_THAT(markdown, HasSubstr("## Ungrouped"));
  EXPECT_THAT(markdown, HasSubstr("plain note"));
  EXPECT_THAT(markdown, HasSubstr("## Work"));
  EXPECT_THAT(markdown, HasSubstr("meeting at noon"));
  // The skipped item's content must not leak into the file, although the preview counts it.
  EXPECT_THAT(markdown, Not(HasSubstr("hunter2")));
  EXPECT_THAT(out_entries(), ElementsAre(destination));  // no temporary file is left
}

TEST_F(ReadableExportOps, ASplitRunPublishesOneNewFolder) {
  // With sensitive items included, Ungrouped has two rows and Work one. The file count is still 2,
  // because it follows the groups and not the rows.
  const rx::ExportOptions options{
      .format = rx::ExportFormat::Xlsx, .split_by_group = true, .include_sensitive = true};
  auto shown = preview(options);
  ASSERT_TRUE(shown.has_value()) << shown.error().full();
  EXPECT_EQ(shown->files, 2u);
  EXPECT_EQ(shown->sensitive_skipped, 0u);

  // A split export takes a folder as its destination and answers the new folder it made inside it.
  auto written = export_to(options, out_.path(), shown->fingerprint);
  ASSERT_TRUE(written.has_value()) << written.error().full();
  EXPECT_EQ(written->parent_path(), out_.path());
  EXPECT_THAT(core::fs::path_utf8(written->filename()), StartsWith("Skelvoran-Export-"));
  EXPECT_THAT(out_entries(), ElementsAre(*written));  // the staging folder is gone
  std::vector<std::string> files;
  for (const auto& entry : stdfs::directory_iterator(*written)) {
    files.push_back(core::fs::path_utf8(entry.path().filename()));
  }
  // Sorted because the iteration order is unspecified; the numeric prefix then gives the group
  // order, with Ungrouped first.
  std::sort(files.begin(), files.end());
  EXPECT_THAT(files, ElementsAre("001-Ungrouped.xlsx", "002-Work.xlsx"));
}

// Between preview and run: any change of what is exported, or of the
// language, refuses the run and writes nothing; a change outside the
// selection does not matter.
TEST_F(ReadableExportOps, TheRunRefusesWhenTheSelectionChangedSinceThePreview) {
  // One change made between preview and run, with the error the run must then give.
  struct Case {
    const char* name;
    rx::ExportOptions options;
    std::function<void()> change;
    const char* error;  // none: the run writes
  };
  // Leaving the group list unset selects everything; naming g-work narrows the selection to that
  // one group.
  const rx::ExportOptions everything{.format = rx::ExportFormat::Markdown};
  const rx::ExportOptions work_only{.format = rx::ExportFormat::Markdown,
                                    .group_ids = std::vector<std::string>{"g-work"}};
  // In this order: each case changes the history for the ones after it.
  const std::vector<Case> cases{
      {"an item outside the selection changed", work_only,
       [this] {
         // Edits the ungrouped item behind a selection of Work alone, so the fingerprint must stay
         // the same.
         execute("UPDATE clipboard_items SET content = 'edited outside' WHERE id = '" +
                 ungrouped_.id + "'");
       },
       nullptr},
      {"an item added", everything, [this] { insert_text("added later"); }, kDataChanged},
      {"an item changed", everything,
       [this] {
         execute("UPDATE clipboard_items SET content = 'edited' WHERE id = '" + ungrouped_.id +
                 "'");
       },
       kDataChanged},
      {"an item deleted", everything,
       [this] { execute("DELETE FROM clipboard_items WHERE id = '" + work_.id + "'"); },
       kDataChanged},
      {"a skipped sensitive item deleted", everything,
       [this] { execute("DELETE FROM clipboard_items WHERE id = '" + secret_.id + "'"); },
       kDataChanged},
      {"the language switched", everything,
       [this] { patch_settings(R"({"appearance":{"language":"zh-CN"}})"); },
       "导出内容已变化，请重新预览后确认"},
  };
  // In the fifth case no exported row changes: deleting the secret item merely takes the skipped
  // count from 1 to 0, and that alone must change the fingerprint.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each preview is taken in English, so the language case has something to switch away from and
    // the other cases can compare with the English message.
    patch_settings(R"({"appearance":{"language":"en-US"}})");
    auto shown = preview(c.options);
    ASSERT_TRUE(shown.has_value()) << shown.error().full();
    c.change();
    const stdfs::path destination = out_.path() / "history.md";
    auto written = export_to(c.options, destination, shown->fingerprint);
    if (c.error == nullptr) {
      ASSERT_TRUE(written.has_value()) << written.error().full();
      // Removes the file of the successful case, so the check below holds for it too and the next
      // case starts with an empty folder.
      stdfs::remove(destination);
    } else {
      ASSERT_FALSE(written.has_value());
      // Compares the full error text, so context added on the way to the caller would fail here as
      // well.
      EXPECT_EQ(written.error().full(), c.error);
    }
    EXPECT_THAT(out_entries(), IsEmpty());
  }
}

TEST_F(ReadableExportOps, ASelectionOfOnlySkippedSensitiveItemsHasNothingToRun) {
  // Marks all three items, so nothing is left to export while the selection still matches three
  // records.
  execute("UPDATE clipboard_items SET is_sensitive = 1");
  const rx::ExportOptions options{.format = rx::ExportFormat::Markdown};
  auto shown = preview(options);
  ASSERT_TRUE(shown.has_value()) << shown.error().full();
  EXPECT_EQ(shown->rows, 0u);
  EXPECT_EQ(shown->files, 0u);
  EXPECT_EQ(shown->sensitive_skipped, 3u);

  // Nothing changed since the preview, so the fingerprint matches and the run gets as far as the
  // check for an empty selection.
  auto written = export_to(options, out_.path() / "history.md", shown->fingerprint);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().full(), "There are no records to export in this scope");
  EXPECT_THAT(out_entries(), IsEmpty());
}

TEST_F(ReadableExportOps, TheUserErrorsOfTheSelectionAndTheDestinationReachTheCaller) {
  // An empty group list is not the same as an unset one: it selects nothing and is refused by the
  // preview already.
  auto no_group = preview({.group_ids = std::vector<std::string>{}});
  ASSERT_FALSE(no_group.has_value());
  EXPECT_EQ(no_group.error().full(), "Select at least one group or Ungrouped");

  const rx::ExportOptions options{.format = rx::ExportFormat::Markdown};
  auto shown = preview(options);
  ASSERT_TRUE(shown.has_value()) << shown.error().full();
  // The extension suits the format, and the same file name is accepted elsewhere under a full
  // folder path; here the missing folder is what makes the destination invalid. The refusal comes
  // from the publishing step, so it also shows that the worker's inner error reaches the caller
  // unchanged.
  auto written = export_to(options, "history.md", shown->fingerprint);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().full(),
            "Choose a valid export folder or a file path with the matching extension");
}

}  // namespace
}  // namespace sv::core::ops
