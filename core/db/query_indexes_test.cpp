#include "core/db/query_indexes.h"

#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/init.h"
#include "core/db/item_queries.h"
#include "core/db/migrations.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using settings::SortOrder;
using sv::testing::block_on;

// A file as the previous release left it: migrated, without the query
// indexes, holding a history longer than the search window. Use counts,
// pins, favourites, groups, kinds and update times vary so that every order
// and filter has something to sort; no two items share a creation time.
class QueryIndexes : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "clipboard.db"; }

  void SetUp() override {
    auto db = test_support::open_item_connection(file());
    ASSERT_TRUE(run_migrations(*db, item_database_migrations()).has_value());
    db->exec(
        "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at)"
        " VALUES ('g1', 'Work', 'i-lets-icons:folder', 't', 't')");
    db->exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}),"
        " t(i, text) AS (SELECT i, 'row ' || i"
        " || CASE WHEN i % 7 = 0 THEN ' work' ELSE '' END"
        " || CASE WHEN i % 1000 = 3 THEN ' rare' ELSE '' END FROM n)"
        " INSERT INTO clipboard_items (id, kind, content, content_hash, search_text, summary,"
        " use_count, is_pinned, pin_order, is_favorite, favorite_order, group_id, platform,"
        " created_at, updated_at)"
        " SELECT 'i' || i, CASE WHEN i % 5 = 0 THEN 'files' ELSE 'text' END, text, 'h' || i,"
        " text, text, 1 + (i * 37) % 11, i % 997 = 0, CASE WHEN i % 997 = 0 THEN i END,"
        " i % 13 = 0, CASE WHEN i % 13 = 0 THEN i % 29 END,"
        " CASE WHEN i % 17 = 0 THEN 'g1' END, 'linux',"
        " strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + i, 'unixepoch'),"
        " strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + (i * 7919) % 20000, 'unixepoch')"
        " FROM t",
        kSearchWindow + 200));
  }

  // Every page and count that the queries below give, one line each.
  static std::string answers(SQLite::Database& db) {
    std::string out;
    for (SortOrder sort :
         {SortOrder::CreatedAtDesc, SortOrder::UpdatedAtDesc, SortOrder::UseCountDesc}) {
      for (std::optional<std::string> search :
           {std::optional<std::string>(), std::optional<std::string>("work"),
            std::optional<std::string>("rare"), std::optional<std::string>("wo")}) {
        for (ItemCategory category :
             {ItemCategory::All, ItemCategory::Files, ItemCategory::Favorites}) {
          for (std::int64_t offset : {0, 45}) {
            ItemQuery query;
            query.sort = sort;
            query.search = search;
            query.category = category;
            query.limit = 30;
            query.offset = offset;
            if (offset > 0) query.group_id = "g1";
            const ItemSearch prepared = prepare_item_search(query.search);
            auto page = db_query_items_page(db, query, prepared);
            auto count = db_count_items_filtered(db, query, prepared);
            EXPECT_TRUE(page.has_value() && count.has_value());
            std::string line =
                fmt::format("{} {} {} {}: {} |", static_cast<int>(sort), search.value_or("-"),
                            static_cast<int>(category), offset, count.value_or(-1));
            std::string ids;
            for (const ClipboardItem& item : page.value_or(std::vector<ClipboardItem>{})) {
              ids += " " + item.id;
            }
            EXPECT_EQ(ids, plainly_listed(db, query)) << line;
            out += line + ids + "\n";
          }
        }
      }
    }
    return out;
  }

  // The page of the query by the plain statement that filters, sorts and
  // pages the whole history at once.
  static std::string plainly_listed(SQLite::Database& db, const ItemQuery& query) {
    std::string sql = "SELECT id FROM clipboard_items WHERE 1 = 1";
    const ItemSearch search = prepare_item_search(query.search);
    if (search.kind == ItemSearch::Kind::Match) {
      sql +=
          " AND rowid IN (SELECT rowid FROM clipboard_items_fts WHERE clipboard_items_fts"
          " MATCH '" +
          search.text + "')";
    } else if (search.kind == ItemSearch::Kind::Like) {
      sql += " AND (search_text LIKE '%" + search.text + "%' OR note LIKE '%" + search.text + "%')";
    }
    if (query.category == ItemCategory::Files) sql += " AND kind = 'files'";
    if (query.category == ItemCategory::Favorites) sql += " AND is_favorite = 1";
    if (query.group_id) sql += " AND group_id = '" + *query.group_id + "'";
    sql += " ORDER BY is_pinned DESC, pin_order DESC, ";
    if (query.category == ItemCategory::Favorites) sql += "favorite_order DESC, ";
    switch (query.sort) {
      case SortOrder::CreatedAtDesc:
        sql += "created_at DESC";
        break;
      case SortOrder::UpdatedAtDesc:
        sql += "updated_at DESC, created_at DESC";
        break;
      case SortOrder::UseCountDesc:
        sql += "use_count DESC, created_at DESC";
        break;
    }
    sql += fmt::format(" LIMIT {} OFFSET {}", query.limit, query.offset);
    std::string ids;
    SQLite::Statement rows(db, sql);
    while (rows.executeStep()) ids += " " + rows.getColumn(0).getString();
    return ids;
  }

  static std::vector<std::string> index_names(SQLite::Database& db) {
    std::vector<std::string> names;
    for (const QueryIndex& index : item_query_indexes()) {
      SQLite::Statement found(db,
                              "SELECT name FROM sqlite_master WHERE type = 'index' AND name = ?");
      found.bind(1, std::string(index.name));
      if (found.executeStep()) names.push_back(found.getColumn(0).getString());
    }
    return names;
  }

  static std::string plan_of(SQLite::Database& db, const std::string& sql) {
    std::string plan;
    SQLite::Statement explain(db, "EXPLAIN QUERY PLAN " + sql);
    while (explain.executeStep()) plan += explain.getColumn(3).getString() + "\n";
    return plan;
  }

  static std::string ledger(SQLite::Database& db) {
    std::string out;
    SQLite::Statement rows(db, "SELECT version, checksum FROM schema_migrations ORDER BY version");
    while (rows.executeStep()) out += rows.getColumn(0).getString() + " ";
    return out;
  }

  sv::testing::TempDir dir_;
};

TEST_F(QueryIndexes, AFileOfThePreviousFormatGetsThemOnOpeningAndAnswersTheSameRows) {
  std::string before;
  std::string ledger_before;
  {
    auto db = test_support::open_item_connection(file());
    EXPECT_TRUE(index_names(*db).empty());
    before = answers(*db);
    ledger_before = ledger(*db);
  }

  auto runtime = test_support::start_runtime();
  auto pool = block_on(runtime->handle(), db_open_item_database(runtime->handle(), file(), 1));
  ASSERT_TRUE(pool.has_value()) << pool.error().full();
  auto close = [](Pool opened) -> asio::awaitable<Result<void>> {
    co_await opened.close();
    co_return Result<void>{};
  };
  ASSERT_TRUE(block_on(runtime->handle(), close(std::move(*pool))).has_value());

  auto db = test_support::open_item_connection(file());
  std::vector<std::string> expected;
  for (const QueryIndex& index : item_query_indexes()) expected.emplace_back(index.name);
  EXPECT_EQ(index_names(*db), expected);
  // The ledger is untouched, so an earlier release still opens the file.
  EXPECT_EQ(ledger(*db), ledger_before);
  EXPECT_EQ(answers(*db), before);

  // The use-count list is walked in order rather than sorted.
  EXPECT_EQ(plan_of(*db,
                    "SELECT id FROM clipboard_items ORDER BY is_pinned DESC, pin_order DESC,"
                    " use_count DESC, created_at DESC LIMIT 30"),
            "SCAN clipboard_items USING INDEX idx_clipboard_items_pinned_use_count_manual\n");
  EXPECT_EQ(plan_of(*db, "SELECT COUNT(*) FROM clipboard_items WHERE 1 = 1"),
            "SCAN clipboard_items USING COVERING INDEX idx_clipboard_items_kind\n");
}

TEST_F(QueryIndexes, EnsuringThemAgainChangesNothingAndAFailureNamesTheStep) {
  auto db = test_support::open_item_connection(file());
  ASSERT_TRUE(ensure_item_query_indexes(*db).has_value());
  const std::string schema = test_support::schema_dump(*db);
  ASSERT_TRUE(ensure_item_query_indexes(*db).has_value());
  EXPECT_EQ(test_support::schema_dump(*db), schema);

  // A connection that may not write cannot add a missing index.
  db->exec("DROP INDEX idx_clipboard_items_kind");
  db->exec("PRAGMA query_only = ON");
  auto ensured = ensure_item_query_indexes(*db);
  ASSERT_FALSE(ensured.has_value());
  EXPECT_TRUE(ensured.error().full().starts_with("failed to create the list query indexes: "))
      << ensured.error().full();
}

}  // namespace
}  // namespace sv::core::db
