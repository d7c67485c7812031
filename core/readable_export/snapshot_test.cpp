/*
 * Checks the snapshot query against a small real database: row order, selection, counts, error
 * texts and what the fingerprint reacts to. The fixture fills the same seven items for each test,
 * and tests that need other data change it with plain SQL before querying. The last test needs no
 * database and pins the JSON form of the options, which is also the text the fingerprint hashes
 * first.
 */
#include "core/readable_export/snapshot.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/user_error.h"
#include "core/readable_export/export_test_support.h"
#include "testing/temp_dir.h"

namespace sv::core::readable_export {
namespace {

using test_support::add_group;
using test_support::add_item;

// Row ids in export order, so a single comparison checks both which rows were chosen and how they
// were sorted.
std::vector<std::string> ids(const ExportSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& row : snapshot.grouped_rows) out.push_back(row.id);
  return out;
}

class ExportSnapshotTest : public ::testing::Test {
 protected:
  // Groups: "late" (order 5), "work" (order 0), "gone" (deleted: its items
  // keep the id). Items: two ungrouped, three in work (one sensitive, one
  // favourite image), one in late, one in the deleted group.
  ExportSnapshotTest() : db_(test_support::item_database(temp_ / "clipboard.db")) {
    add_group(*db_, "late", "Later", 5);
    add_group(*db_, "work", "Work", 0);
    // Inserted before u1 but created a minute later, so a result in insertion order would show up
    // as u2, u1.
    add_item(*db_, {.id = "u2", .content = "second loose", .minute = 2});
    add_item(*db_, {.id = "u1", .content = "first loose", .minute = 1, .note = "n"});
    add_item(*db_, {.id = "w1",
                    .content = "https://example.com",
                    .group_id = "work",
                    .minute = 3,
                    .sub_kind = "url"});
    add_item(
        *db_,
        {.id = "w2", .content = "hunter2", .group_id = "work", .minute = 4, .sensitive = true});
    add_item(*db_, {.id = "w3",
                    .content = "ab/cd.png",
                    .group_id = "work",
                    .minute = 5,
                    .kind = "image",
                    .favorite = true});
    // The earliest item of all, yet it must come out last, since group order outranks creation
    // time.
    add_item(*db_, {.id = "l1", .content = "later", .group_id = "late", .minute = 0});
    // With enforcement on, SQLite would refuse an item whose group does not exist. It is switched
    // back on once the orphan is in.
    db_->exec("PRAGMA foreign_keys = OFF");
    add_item(*db_, {.id = "d1", .content = "orphan", .group_id = "gone", .minute = 6});
    db_->exec("PRAGMA foreign_keys = ON");
  }

  Result<ExportSnapshot> query(const ExportOptions& options,
                               InterfaceLanguage language = InterfaceLanguage::EnUS) {
    return readable_export_query(*db_, options, language);
  }

  // Declared before db_ because the database lives inside it: members are built in this order and
  // destroyed in reverse, so the database closes before the folder goes.
  sv::testing::TempDir temp_;
  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(ExportSnapshotTest, EveryGroupInGroupOrderWithDeletedGroupsApart) {
  // include_ungrouped is false here, yet u1 and u2 are expected, because the flag counts only
  // together with a group list.
  auto snapshot = query({.group_ids = std::nullopt, .include_ungrouped = false});
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().full();
  // No group and the deleted group both have order -1; "" sorts before "gone".
  EXPECT_EQ(ids(*snapshot), (std::vector<std::string>{"u1", "u2", "d1", "w1", "w3", "l1"}));
  const ExportPreview& preview = snapshot->preview;
  // Two entries share the name "Ungrouped" but stay separate, as the grouping goes by id and not
  // by the displayed name.
  EXPECT_EQ(preview.groups, (std::vector<ExportGroupSummary>{{"", "Ungrouped", 2},
                                                             {"gone", "Ungrouped", 1},
                                                             {"work", "Work", 2},
                                                             {"late", "Later", 1}}));
  EXPECT_EQ(preview.rows, 6u);
  EXPECT_EQ(preview.files, 1u);
  EXPECT_EQ(preview.sensitive_skipped, 1u);
  // Six rows less the image w3. The sensitive w2 is dropped before text rows are counted.
  EXPECT_EQ(preview.text_rows, 5u);
  // The 32 bytes of the digest, two hexadecimal digits each.
  EXPECT_EQ(preview.fingerprint.size(), 64u);
  EXPECT_EQ(preview.fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Index 3 is w1, after u1, u2 and d1; its minute 3 gives the 10:03 below.
  const ExportRow& url = snapshot->grouped_rows[3];
  EXPECT_EQ(url.group_name, "Work");
  EXPECT_EQ(url.group_order, 0);
  EXPECT_EQ(url.sub_kind, "url");
  EXPECT_EQ(url.created_at, "2024-05-01T10:03:00+00:00");
  EXPECT_EQ(snapshot->grouped_rows[0].note, "n");
}

TEST_F(ExportSnapshotTest, TheSelection) {
  struct Case {
    std::string name;
    ExportOptions options;
    std::vector<std::string> ids;
    std::uint64_t files;
    std::uint64_t skipped;
  };
  const std::vector<std::string> work_only{"work"};
  // The last two numbers of a case are files and skipped. "Favourites only" skips 0 because the
  // query itself drops w2, which is no favourite, before the builder could count it. "Split by
  // group" gives 4 files: ungrouped, gone, work and late.
  const std::vector<Case> cases{
      {"one group", {.group_ids = work_only}, {"w1", "w3"}, 1, 1},
      {"one group with the ungrouped",
       {.group_ids = work_only, .include_ungrouped = true},
       {"u1", "u2", "w1", "w3"},
       1,
       1},
      {"only the ungrouped",
       {.group_ids = std::vector<std::string>{}, .include_ungrouped = true},
       {"u1", "u2"},
       1,
       0},
      {"a deleted group by its id", {.group_ids = std::vector<std::string>{"gone"}}, {"d1"}, 1, 0},
      {"ids match exactly", {.group_ids = std::vector<std::string>{"Work", "wor"}}, {}, 0, 0},
      {"sensitive included",
       {.group_ids = work_only, .include_sensitive = true},
       {"w1", "w2", "w3"},
       1,
       0},
      {"favourites only", {.favorites_only = true}, {"w3"}, 1, 0},
      {"split by group", {.split_by_group = true}, {"u1", "u2", "d1", "w1", "w3", "l1"}, 4, 1},
  };
  for (const auto& c : cases) {
    auto snapshot = query(c.options);
    ASSERT_TRUE(snapshot.has_value()) << c.name << ": " << snapshot.error().full();
    EXPECT_EQ(ids(*snapshot), c.ids) << c.name;
    EXPECT_EQ(snapshot->preview.rows, c.ids.size()) << c.name;
    EXPECT_EQ(snapshot->preview.files, c.files) << c.name;
    EXPECT_EQ(snapshot->preview.sensitive_skipped, c.skipped) << c.name;
  }
}

TEST_F(ExportSnapshotTest, OnlySensitiveItemsExportNothingButCountTheSkipped) {
  // Marks w1 and w3 as well; with w2, sensitive from the start, that makes the 3 skipped below.
  db_->exec("UPDATE clipboard_items SET is_sensitive = 1 WHERE group_id = 'work'");
  auto snapshot = query({.group_ids = std::vector<std::string>{"work"}, .split_by_group = true});
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->preview.rows, 0u);
  EXPECT_EQ(snapshot->preview.files, 0u);
  EXPECT_EQ(snapshot->preview.sensitive_skipped, 3u);
  // A group is entered when its first exported row arrives, so one whose rows were all skipped
  // does not appear, and splitting yields no file for it.
  EXPECT_TRUE(snapshot->preview.groups.empty());
}

TEST_F(ExportSnapshotTest, AnEmptyGroupListWithoutUngroupedFailsBeforeTheQuery) {
  db_->exec("DROP TABLE clipboard_items");  // any query would fail now
  const ExportOptions options{.group_ids = std::vector<std::string>{}};
  auto english = query(options, InterfaceLanguage::EnUS);
  ASSERT_FALSE(english.has_value());
  EXPECT_EQ(english.error().full(), "Select at least one group or Ungrouped");
  auto chinese = query(options, InterfaceLanguage::ZhCN);
  ASSERT_FALSE(chinese.has_value());
  EXPECT_EQ(chinese.error().full(), "请选择至少一个分组或未分组");

  // Default options have no group list, so they pass the early check and reach the missing table.
  // That shows the two failures above came before any read.
  auto read = query({});
  ASSERT_FALSE(read.has_value());
  // message() gives the outermost context alone; full() also holds SQLite's cause.
  EXPECT_EQ(read.error().message(), "read readable-export snapshot");
  EXPECT_NE(read.error().full().find("no such table"), std::string::npos) << read.error().full();
}

TEST_F(ExportSnapshotTest, TextThatIsNotUtf8FailsTheSnapshotRatherThanVanishing) {
  // The bytes are "a", FF and "b". FF never occurs in UTF-8, and the cast stores it as text
  // without checking.
  db_->exec("UPDATE clipboard_items SET content = CAST(X'61FF62' AS TEXT) WHERE id = 'l1'");
  auto snapshot = query({});
  ASSERT_FALSE(snapshot.has_value());
  // The row's own context, not "read readable-export snapshot": the encoding error is carried past
  // the read wrapper.
  EXPECT_EQ(snapshot.error().message(), "serialize export row");
  // Outside the selection it does not matter.
  EXPECT_TRUE(query({.group_ids = std::vector<std::string>{"work"}}).has_value());
}

TEST_F(ExportSnapshotTest, TheFingerprintFollowsEverythingThatIsWritten) {
  const ExportOptions work{.group_ids = std::vector<std::string>{"work"}};
  const std::string before = query(work)->preview.fingerprint;
  // Repeating the query must give the same value, or the comparisons below would prove nothing.
  EXPECT_EQ(query(work)->preview.fingerprint, before);

  struct Case {
    std::string name;
    std::function<std::string()> fingerprint;
    bool changes;
  };
  // Builds a step that applies `sql`, takes the fingerprint and reverts with `undo`. The strings
  // are captured by value because the step runs after this call has returned.
  auto after_sql = [&](std::string sql, std::string undo) {
    return [this, work, sql, undo] {
      db_->exec(sql);
      std::string fingerprint = query(work)->preview.fingerprint;
      db_->exec(undo);
      return fingerprint;
    };
  };
  // An empty note differs from none, as JSON writes "" for one and null for the other. Unmarking
  // w2 adds a row and lowers the skipped count from 1 to 0, while editing it leaves that count,
  // its sole trace in the hash, unchanged.
  const std::vector<Case> cases{
      {"exported content edited",
       after_sql("UPDATE clipboard_items SET content = 'x' WHERE id = 'w1'",
                 "UPDATE clipboard_items SET content = 'https://example.com' WHERE id = 'w1'"),
       true},
      {"note added",
       after_sql("UPDATE clipboard_items SET note = '' WHERE id = 'w1'",
                 "UPDATE clipboard_items SET note = NULL WHERE id = 'w1'"),
       true},
      {"exported item moved out of the selection",
       after_sql("UPDATE clipboard_items SET group_id = NULL WHERE id = 'w3'",
                 "UPDATE clipboard_items SET group_id = 'work' WHERE id = 'w3'"),
       true},
      {"group renamed",
       after_sql("UPDATE clipboard_groups SET name = 'Job' WHERE id = 'work'",
                 "UPDATE clipboard_groups SET name = 'Work' WHERE id = 'work'"),
       true},
      {"sensitive item unmarked",
       after_sql("UPDATE clipboard_items SET is_sensitive = 0 WHERE id = 'w2'",
                 "UPDATE clipboard_items SET is_sensitive = 1 WHERE id = 'w2'"),
       true},
      {"skipped sensitive item edited",
       after_sql("UPDATE clipboard_items SET content = 'other' WHERE id = 'w2'",
                 "UPDATE clipboard_items SET content = 'hunter2' WHERE id = 'w2'"),
       false},
      {"item outside the selection edited",
       after_sql("UPDATE clipboard_items SET content = 'other' WHERE id = 'l1'",
                 "UPDATE clipboard_items SET content = 'later' WHERE id = 'l1'"),
       false},
      {"language switched",
       [&] { return query(work, InterfaceLanguage::ZhCN)->preview.fingerprint; }, true},
      {"format switched",
       [&] {
         // Changes a copy, so `work` still describes the baseline for the cases that follow.
         ExportOptions xlsx = work;
         xlsx.format = ExportFormat::Xlsx;
         return query(xlsx)->preview.fingerprint;
       },
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fingerprint() != before, c.changes) << c.name;
    // Compares with the baseline again after each case, so a faulty undo is reported under its own
    // name and not as a puzzling failure of the next one.
    EXPECT_EQ(query(work)->preview.fingerprint, before) << c.name << " was not undone";
  }
}

TEST(ExportOptionsJson, ReadsTheRequestWithItsJsonNames) {
  auto options = json::read_text<ExportOptions>(
      R"({"format":"xlsx","favoritesOnly":true,"groupIds":["a"],"includeUngrouped":true,)"
      R"("splitByGroup":false,"includeSensitive":true})");
  ASSERT_TRUE(options.has_value()) << options.error().full();
  // split_by_group is left out because the request's false equals the default.
  EXPECT_EQ(*options, (ExportOptions{.format = ExportFormat::Xlsx,
                                     .favorites_only = true,
                                     .group_ids = std::vector<std::string>{"a"},
                                     .include_ungrouped = true,
                                     .include_sensitive = true}));
  // Pins names, order and defaults. A group list that is absent is written as null, which keeps it
  // distinct from an empty one.
  EXPECT_EQ(json::write_document(ExportOptions{}).dump(),
            R"({"format":"markdown","favoritesOnly":false,"groupIds":null,)"
            R"("includeUngrouped":false,"splitByGroup":false,"includeSensitive":false})");
  EXPECT_FALSE(json::read_text<ExportOptions>(R"({"format":"pdf"})").has_value());
}

}  // namespace
}  // namespace sv::core::readable_export
