/*
 * Runs the index build against a real database file that has a long history and none of the list
 * query indexes. SetUp writes that file before start(), so the core finds it already there. The
 * checks read through connections of their own, and because the build runs behind the start, they
 * poll until no index is missing.
 */
#include "core/root/query_index_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/db/db_test_support.h"
#include "core/db/init.h"
#include "core/db/item_queries.h"
#include "core/db/migrations.h"
#include "core/db/query_indexes.h"
#include "core/root/root_test_support.h"
#include "testing/eventually.h"

namespace sv::core::root {
namespace {

// A data directory whose item database the previous release left: migrated,
// a history too long to be indexed while it opens, no list query indexes.
class QueryIndexBuild : public test_support::RunningCore {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(db_file().parent_path());
    auto db = db::test_support::open_item_connection(db_file());
    ASSERT_TRUE(db::run_migrations(*db, db::item_database_migrations()).has_value());
    // Row i is created i seconds after the start of 2024 and gets the use count 1 + i % 7, so row
    // 6 has 7 and row 7 has 1 again. The many equal counts make the order among ties part of what
    // use_count_page() compares.
    db->exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})"
        " INSERT INTO clipboard_items (id, kind, content, content_hash, search_text, summary,"
        " use_count, platform, created_at, updated_at)"
        " SELECT 'i' || i, 'text', 'row ' || i, 'h' || i, 'row ' || i, 'row ' || i,"
        " 1 + i % 7, 'linux',"
        " strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + i, 'unixepoch'),"
        " strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + i, 'unixepoch') FROM n",
        db::kShortHistoryItems + 100));
  }

  // A new connection on each call sees what the build has committed so far.
  std::size_t missing_indexes() {
    auto db = db::test_support::open_item_connection(db_file());
    return db::missing_item_query_indexes(*db).value().size();
  }

  // The first page in use-count order, as ids.
  std::string use_count_page() {
    auto db = db::test_support::open_item_connection(db_file());
    db::ItemQuery query;
    query.sort = settings::SortOrder::UseCountDesc;
    query.limit = 30;
    auto page = db::db_query_items_page(*db, query, db::prepare_item_search(std::nullopt));
    std::string ids;
    for (const db::ClipboardItem& item : page.value()) ids += item.id + " ";
    return ids;
  }
};

TEST_F(QueryIndexBuild, TheCoreStartsAndBuildsTheMissingIndexesBehindIt) {
  // Taken while no index exists, so the comparison below shows that the indexes leave the order of
  // the page unchanged.
  const std::string before = use_count_page();
  // Without this check the wait below could succeed with nothing to build.
  ASSERT_EQ(missing_indexes(), db::item_query_indexes().size());
  start();
  EXPECT_TRUE(sv::testing::eventually([&] { return missing_indexes() == 0; }));
  EXPECT_EQ(use_count_page(), before);
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items"),
            std::to_string(db::kShortHistoryItems + 100));
}

TEST_F(QueryIndexBuild, BuildingAgainFindsNothingToDoAndADroppedIndexIsBuiltAgain) {
  start();
  // The background build has to finish first; otherwise the direct call could build some of the
  // indexes itself and answer more than 0.
  ASSERT_TRUE(sv::testing::eventually([&] { return missing_indexes() == 0; }));
  auto again = run(build_missing_query_indexes(root()));
  ASSERT_TRUE(again.has_value()) << again.error().full();
  EXPECT_EQ(*again, 0u);

  execute("DROP INDEX idx_clipboard_items_created");
  auto rebuilt = run(build_missing_query_indexes(root()));
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().full();
  // Exactly one: the indexes that are still present are not built again.
  EXPECT_EQ(*rebuilt, 1u);
  EXPECT_EQ(missing_indexes(), 0u);
}

}  // namespace
}  // namespace sv::core::root
