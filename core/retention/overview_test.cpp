/*
 * Checks the storage overview against a real migrated database in a temporary directory, and the
 * calendar arithmetic on its own. The fixture tests insert rows with plain SQL, run
 * storage_overview and compare the parts of its result. Tests that depend on local dates set the
 * time zone for their own scope, so the zone of the machine does not decide their outcome.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/db/db_test_support.h"
#include "core/db/statement.h"
#include "core/retention/overview.h"
#include "testing/platform_skips.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sv::core::retention {
namespace {

// The connection is opened on the path that resolve_app_paths gives, so the overview measures the
// same file the tests write to. Members are destroyed in reverse order: db_ closes the database
// before temp_ goes, so keep temp_ declared first.
class Overview : public ::testing::Test {
 protected:
  Overview() {
    paths::HostLocations host;
    host.local_app_data = temp_ / "xdg";
    host.executable = temp_ / "install" / "skelvoran";
    paths_ = *paths::resolve_app_paths("com.example.test", false, host);
    db_ = db::test_support::migrated_item_connection(*paths::db_file_path(paths_));
  }
  sv::testing::TempDir temp_;
  paths::AppPaths paths_;
  std::unique_ptr<SQLite::Database> db_;
};

// The one group has no items and must still be listed, with a count of 0. The trend likewise keeps
// its 30 days when there is nothing to count.
TEST_F(Overview, EmptyStoreHasZerosAndThirtyDays) {
  db_->exec(
      "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES"
      " ('g', 'G', 'star', 'x', 'x')");
  auto overview = storage_overview(*db_, paths_);
  ASSERT_TRUE(overview) << overview.error().full();
  EXPECT_EQ(overview->totals.total_items, 0);
  EXPECT_FALSE(overview->totals.first_created_at);
  EXPECT_FALSE(overview->totals.first_local_date);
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
  // Taken once, so that items 2 and 3 carry the same timestamp.
  const std::string now = db::item_time_text(time::now_utc());
  // An empty application or sub-kind in this table is written as SQL NULL below. The id doubles as
  // the content hash, which keeps the hashes distinct.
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
  // One item per slot: NULL sub-kind in 0, html in 1, url in 3.
  EXPECT_EQ(overview->categories[0].item_count, 1);
  EXPECT_EQ(overview->categories[1].item_count, 1);
  EXPECT_EQ(overview->categories[3].item_count, 1);
  // Items 2 and 3 were created today; item 1 dates from 2024 and lies outside the trend.
  EXPECT_EQ(overview->trend.back().item_count, 2);
  // The two ids differ only in case and normalise to one application; the
  // id with the newest item gives the name and icon.
  ASSERT_EQ(overview->sources.size(), 2u);
  // The merged application has two items against one without a source, so it sorts first.
  const SourceUsage& editor = overview->sources[0];
  EXPECT_EQ(editor.app_ids.size(), 2u);
  EXPECT_EQ(editor.name, "Editor");
  EXPECT_EQ(editor.item_count, 2);
  // Nothing here creates e.png: the icon path is only composed from the stored name, not checked
  // on disk.
  EXPECT_TRUE(editor.icon_path);
  // The entry for items without a source has no ids.
  EXPECT_TRUE(overview->sources[1].app_ids.empty());
}

TEST(HistorySpan, CountsCalendarDaysBothEndsIncluded) {
  struct Case {
    LocalDate first, today;
    std::int64_t days;
  };
  // The cases cover the same day, month and year ends, a leap day and a reversed pair. From June
  // 2024 to June 2025 there are 365 days, as the leap day of 2024 lies before the range; counting
  // both ends gives 366.
  for (const Case& c : {
           Case{{2025, 6, 1}, {2025, 6, 1}, 1}, Case{{2025, 5, 31}, {2025, 6, 1}, 2},
           Case{{2024, 12, 31}, {2025, 1, 1}, 2},
           Case{{2024, 2, 28}, {2024, 3, 1}, 3},  // through a leap day
           Case{{2024, 6, 1}, {2025, 6, 1}, 366},
           Case{{2025, 6, 2}, {2025, 6, 1}, 1},  // the clock went back
       }) {
    SCOPED_TRACE(std::to_string(c.first.year) + "-" + std::to_string(c.first.day));
    EXPECT_EQ(history_span_days(c.first, c.today), c.days);
  }
}

TEST(HistorySpan, TheDayAfterSpringForwardIsTwoDays) {
  // In Berlin the clocks went forward on 2025-03-30: its midnight and the
  // next one lie 23 hours apart, which a division by 86,400 seconds counts
  // as no whole day.
  SV_SKIP_WITHOUT_TZ_RULES();
  const sv::testing::ScopedTimeZone berlin("Europe/Berlin");
  // 10:00 in Berlin on the 30th and, below, 08:00 on the 31st. Only 22 hours separate the two
  // instants, yet they fall on two calendar days.
  const auto record = time::parse_rfc3339("2025-03-30T08:00:00+00:00");
  const auto seen = time::parse_rfc3339("2025-03-31T06:00:00+00:00");
  ASSERT_TRUE(record && seen);
  const LocalDate first = local_calendar_date(*record);
  const LocalDate today = local_calendar_date(*seen);
  EXPECT_EQ(first, (LocalDate{2025, 3, 30}));
  EXPECT_EQ(today, (LocalDate{2025, 3, 31}));
  EXPECT_EQ(history_span_days(first, today), 2);
}

TEST_F(Overview, TheOldestRecordHasItsLocalDate) {
  // Tokyo keeps no daylight saving time: its rule is its offset alone, which
  // the C runtimes of Linux and Windows both read.
  const sv::testing::ScopedTimeZone tokyo("JST-9");
  // 20:00 UTC is the next morning in Tokyo.
  db_->exec(
      "INSERT INTO clipboard_items (id, kind, content, content_hash, size, platform, created_at,"
      " updated_at, last_used_at) VALUES ('a', 'text', 'c', 'h', 1, 'linux',"
      " '2024-05-01T20:00:00+00:00', 'x', 'x'), ('b', 'text', 'd', 'i', 1, 'linux',"
      " '2024-07-01T20:00:00+00:00', 'x', 'x')");
  auto overview = storage_overview(*db_, paths_);
  ASSERT_TRUE(overview) << overview.error().full();
  // The May item is the older of the two; 20:00 UTC plus nine hours is 05:00 on 2 May.
  EXPECT_EQ(overview->totals.first_local_date, (LocalDate{2024, 5, 2}));
}

}  // namespace
}  // namespace sv::core::retention
