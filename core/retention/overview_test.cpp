#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/statement.h"
#include "core/retention/overview.h"
#include "testing/temp_dir.h"

namespace sv::core::retention {
namespace {

class Overview : public ::testing::Test {
 protected:
  Overview() {
    paths::HostLocations host;
    host.xdg_data_home = temp_ / "xdg";
    host.home = temp_ / "home";
    host.executable = temp_ / "install" / "skelvoran";
    paths_ = *paths::resolve_app_paths("com.example.test", false, host);
    db_ = db::test_support::migrated_item_connection(*paths::db_file_path(paths_));
  }
  sv::testing::TempDir temp_;
  paths::AppPaths paths_;
  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(Overview, EmptyStoreHasZerosAndThirtyDays) {
  db_->exec(
      "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES"
      " ('g', 'G', 'star', 'x', 'x')");
  auto overview = storage_overview(*db_, paths_);
  ASSERT_TRUE(overview) << overview.error().full();
  EXPECT_EQ(overview->totals.total_items, 0);
  EXPECT_FALSE(overview->totals.first_created_at);
  EXPECT_TRUE(overview->sources.empty());
  EXPECT_EQ(overview->trend.size(), 30u);
  ASSERT_EQ(overview->groups.size(), 1u);
  EXPECT_EQ(overview->groups[0].item_count, 0);
  for (const CategoryUsage& c : overview->categories) EXPECT_EQ(c.item_count, 0);
}

TEST_F(Overview, MergesApplicationsAndCountsCategoriesAndToday) {
  db_->exec(
      "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) VALUES"
      " ('/usr/bin/Editor', 'Old name', NULL, 'linux', 'x', 'x'),"
      " ('/usr/bin/editor', 'Editor', 'e.png', 'linux', 'x', 'x')");
  const std::string now = db::item_time_text(time::now_utc());
  for (const auto& [id, app, sub_kind, created] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"1", "/usr/bin/Editor", "html", "2024-01-01T00:00:00+00:00"},
           {"2", "/usr/bin/editor", "", now},
           {"3", "", "url", now}}) {
    db_->exec(
        "INSERT INTO clipboard_items (id, kind, sub_kind, source_app_id, content, content_hash,"
        " size, platform, created_at, updated_at, last_used_at) VALUES ('" +
        id + "', 'text', " + (sub_kind.empty() ? "NULL" : "'" + sub_kind + "'") + ", " +
        (app.empty() ? "NULL" : "'" + app + "'") + ", 'c', '" + id + "', 5, 'linux', '" + created +
        "', '" + created + "', '" + created + "')");
  }
  auto overview = storage_overview(*db_, paths_);
  ASSERT_TRUE(overview) << overview.error().full();
  EXPECT_EQ(overview->totals.total_items, 3);
  EXPECT_EQ(overview->categories[0].item_count, 1);
  EXPECT_EQ(overview->categories[1].item_count, 1);
  EXPECT_EQ(overview->categories[3].item_count, 1);
  EXPECT_EQ(overview->trend.back().item_count, 2);
  // The two ids differ only in case and normalise to one application; the
  // id with the newest item gives the name and icon.
  ASSERT_EQ(overview->sources.size(), 2u);
  const SourceUsage& editor = overview->sources[0];
  EXPECT_EQ(editor.app_ids.size(), 2u);
  EXPECT_EQ(editor.name, "Editor");
  EXPECT_EQ(editor.item_count, 2);
  EXPECT_TRUE(editor.icon_path);
  EXPECT_TRUE(overview->sources[1].app_ids.empty());
}

}  // namespace
}  // namespace sv::core::retention
