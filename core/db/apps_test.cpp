/*
 * Runs the application queries against a real, fully migrated database file, a new one for each
 * test. Helpers store applications and the items copied from them, and the tests read the lists
 * back to check what an upsert keeps, how names sort, how ids merge and which context an error
 * carries.
 */
#include "core/db/apps.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/item_writes.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using test_support::at;

// Creation and update times differ and lie in the past, so a test can tell a time stored as given
// from one set at the moment of the upsert.
ClipboardAppRow app(std::string id, std::string name) {
  return ClipboardAppRow{.id = std::move(id),
                         .name = std::move(name),
                         .icon_file = "icon.png",
                         .platform = Platform::Windows,
                         .created_at = at("2024-01-01T00:00:00Z"),
                         .updated_at = at("2024-01-02T00:00:00Z")};
}

class SourceApps : public ::testing::Test {
 protected:
  void SetUp() override { db_ = test_support::migrated_item_connection(dir_ / "clipboard.db"); }

  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  void upsert(const ClipboardAppRow& row) {
    auto done = db_upsert_clipboard_app(*db_, row);
    ASSERT_TRUE(done.has_value()) << done.error().full();
  }

  // The item id doubles as its text. `minute` sets the creation time, which decides the order of
  // the history list.
  void copied_from(const std::string& app_id, const std::string& item_id, int minute) {
    auto item = test_support::text_item(item_id, item_id, minute);
    item.source_app_id = app_id;
    auto done = db_insert_clipboard_item(*db_, item);
    ASSERT_TRUE(done.has_value()) << done.error().full();
  }

  std::vector<std::string> names(const std::vector<ClipboardAppRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.name);
    return out;
  }

  // Declared before the connection, so it is destroyed after it: the database is closed before its
  // directory goes.
  sv::testing::TempDir dir_;
  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(SourceApps, AnUpsertKeepsThePlatformAndTheFirstCreationTime) {
  const auto first = app("c:\\tools\\editor.exe", "Editor");
  upsert(first);
  EXPECT_EQ(db_list_all_clipboard_apps(*db_).value(), std::vector<ClipboardAppRow>{first});

  auto renamed = first;
  renamed.name = "Editor 2";
  // An absent icon must overwrite the stored one, not leave it in place.
  renamed.icon_file = std::nullopt;
  renamed.platform = Platform::Linux;
  renamed.created_at = at("2030-01-01T00:00:00Z");
  const auto before = time::now_utc();
  upsert(renamed);
  const auto rows = db_list_all_clipboard_apps(*db_).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Editor 2");
  EXPECT_EQ(rows[0].icon_file, std::nullopt);
  EXPECT_EQ(rows[0].platform, Platform::Windows);
  EXPECT_EQ(rows[0].created_at, first.created_at);
  // Not strictly greater, because both readings of the clock may give the same instant.
  EXPECT_GE(rows[0].updated_at, before);
}

TEST_F(SourceApps, AllApplicationsSortByNameIgnoringCase) {
  upsert(app("3", "beta"));
  upsert(app("2", "Alpha"));
  upsert(app("1", "Beta"));
  upsert(app("0", "Gamma"));
  // A bytewise sort would put "beta" last, behind "Gamma". With case ignored, "Beta" and "beta"
  // tie, and id 1 comes before id 3.
  EXPECT_EQ(names(db_list_all_clipboard_apps(*db_).value()),
            (std::vector<std::string>{"Alpha", "Beta", "beta", "Gamma"}));  // ties by id
}

TEST_F(SourceApps, HistoryListsUsedApplicationsMergedByNormalisedId) {
  // The two paths differ in package version and in letter case, yet have to normalise to the same
  // id.
  const std::string old_build =
      "c:\\program files\\windowsapps\\Vendor.Notes_1.2.0.0_x64__8wekyb3d8bbwe\\notes.exe";
  const std::string new_build =
      "C:\\Program Files\\WindowsApps\\Vendor.Notes_1.3.0.0_x64__8wekyb3d8bbwe\\notes.exe";
  upsert(app(old_build, "Notes (old)"));
  upsert(app(new_build, "Notes"));
  upsert(app("c:\\tools\\editor.exe", "Editor"));
  upsert(app("c:\\tools\\unused.exe", "Unused"));
  copied_from(old_build, "n1", 0);
  copied_from("c:\\tools\\editor.exe", "e1", 1);
  copied_from(new_build, "n2", 2);
  copied_from("c:\\tools\\unused.exe", "u1", 3);
  // This was the newest item, at minute 3. With it gone its application must drop out of the
  // history list, while its row in clipboard_apps stays.
  ASSERT_TRUE(db_delete_items_by_ids(*db_, {"u1"}, true, true).has_value());

  const auto apps = db_list_history_apps(*db_);
  ASSERT_TRUE(apps.has_value()) << apps.error().full();
  ASSERT_EQ(apps->size(), 2u);
  // The newest copies are at minute 2 for the new build and minute 1 for the editor, so the merged
  // entry comes first and takes its name from the new build, although the old build's copy at
  // minute 0 is the oldest.
  EXPECT_EQ((*apps)[0].ids, (std::vector<std::string>{new_build, old_build}));
  EXPECT_EQ((*apps)[0].row.name, "Notes");
  EXPECT_EQ((*apps)[1].ids, (std::vector<std::string>{"c:\\tools\\editor.exe"}));
  EXPECT_EQ(names(db_list_all_clipboard_apps(*db_).value()).size(), 4u);  // still all there
}

TEST_F(SourceApps, FailuresNameTheStatement) {
  // Without the table each of the three statements fails, and message() must give just the context
  // of the operation.
  db_->exec("DROP TABLE clipboard_apps");
  EXPECT_EQ(db_upsert_clipboard_app(*db_, app("x", "X")).error().message(),
            "failed to upsert clipboard app");
  EXPECT_EQ(db_list_all_clipboard_apps(*db_).error().message(),
            "failed to list all clipboard apps");
  EXPECT_EQ(db_list_history_apps(*db_).error().message(),
            "failed to list clipboard apps used in history");
}

}  // namespace
}  // namespace sv::core::db
