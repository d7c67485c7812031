/*
 * Checks that the query indexes change how SQLite reads the item list but never what it answers.
 * The fixture fills a migrated file that lacks them; answers() turns many pages and counts into
 * one text, which tests compare from before and after a build, and holds each page against a plain
 * statement. plan_of() shows which index SQLite picks. Around this the tests open the file through
 * the pool, kill a process in the middle of a build, let a build give way, and make one fail.
 */
#include "core/db/query_indexes.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <span>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/init.h"
#include "core/db/item_queries.h"
#include "core/db/migrations.h"
#include "testing/block_on.h"
#include "testing/platform_skips.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using settings::SortOrder;
using sv::testing::block_on;

// A file as the previous release left it: migrated, without the query
// indexes, holding a history longer than the search window and than a short
// history that gets its indexes when the file opens. Use counts,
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
    // Each value follows from the row number i. Row 35, for example, reads "row 35 work" as 35 % 7
    // is 0, is of kind 'files' as 35 % 5 is 0, and has the use count 1 + (35 * 37) % 11 = 9.
    // Creation times are i seconds after a fixed start, which keeps them distinct; update times
    // are scattered by the multiplication, so the two orders differ.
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
        std::max(kSearchWindow, kShortHistoryItems) + 200));
  }

  // Every page and count that the queries below give, one line each.
  static std::string answers(SQLite::Database& db) {
    // Three orders, four searches, three categories and two offsets give 72 lines. Two calls on
    // the same rows must return equal texts, whatever indexes exist.
    std::string out;
    for (SortOrder sort :
         {SortOrder::CreatedAtDesc, SortOrder::UpdatedAtDesc, SortOrder::UseCountDesc}) {
      // No search, a word in every seventh row, one in a single row of each thousand, and a text
      // of two characters, the length that the indexes of the last two characters serve.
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
            // Only the second page is narrowed to the group, which holds every seventeenth row, so
            // the filter by group is tried together with paging.
            if (offset > 0) query.group_id = "g1";
            const ItemSearch prepared = prepare_item_search(query.search);
            auto page = db_query_items_page(db, query, prepared);
            auto count = db_count_items_filtered(db, query, prepared);
            // A failure does not end the loop: the line then shows a count of -1 or an empty page,
            // and the remaining queries still run.
            EXPECT_TRUE(page.has_value() && count.has_value());
            std::string line =
                fmt::format("{} {} {} {}: {} |", static_cast<int>(sort), search.value_or("-"),
                            static_cast<int>(category), offset, count.value_or(-1));
            std::string ids;
            for (const ClipboardItem& item : page.value_or(std::vector<ClipboardItem>{})) {
              ids += " " + item.id;
            }
            // The ids are joined in the order of the page, so the right rows in a wrong order fail
            // as well.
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
    // The condition that is always true lets each filter below be added with AND, whichever comes
    // first.
    std::string sql = "SELECT id FROM clipboard_items WHERE 1 = 1";
    // The search is prepared by the same function that the tested queries rely on, so this
    // comparison covers how rows are found, not how the search text is understood.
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
    // Pinned items lead in their manual order, then favourites follow their own order in that
    // category, then the chosen sort applies. Each sort ends in created_at, which no two items
    // share, so the order is total and a page has one right answer.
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

  // Names come in the order of item_query_indexes(), not in that of creation, so a result can be
  // compared directly with a list built from that function.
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

  // SQLite only plans the statement here and does not run it. Column 3 holds the readable text of
  // a plan step; each step becomes one line.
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

TEST_F(QueryIndexes, ALongFileOfThePreviousFormatOpensWithoutThemAndAnswersTheSameRowsOnceBuilt) {
  std::string before;
  std::string ledger_before;
  {
    // The block closes this connection before the pool opens the file.
    auto db = test_support::open_item_connection(file());
    EXPECT_TRUE(index_names(*db).empty());
    // Taken while no query index exists; this is the reference for the answers after the build.
    before = answers(*db);
    ledger_before = ledger(*db);
  }

  // Opening leaves the build to the background: the pool answers at once.
  auto runtime = test_support::start_runtime();
  auto pool = block_on(runtime->handle(), db_open_item_database(runtime->handle(), file(), 1));
  ASSERT_TRUE(pool.has_value()) << pool.error().full();
  auto close = [](Pool opened) -> asio::awaitable<Result<void>> {
    co_await opened.close();
    co_return Result<void>{};
  };
  ASSERT_TRUE(block_on(runtime->handle(), close(std::move(*pool))).has_value());

  auto db = test_support::open_item_connection(file());
  // The history is longer than kShortHistoryItems, so opening must not have built a single index.
  EXPECT_TRUE(index_names(*db).empty());
  auto missing = missing_item_query_indexes(*db);
  ASSERT_TRUE(missing.has_value());
  std::vector<std::string> expected;
  for (const QueryIndex& index : item_query_indexes()) expected.emplace_back(index.name);
  std::vector<std::string> missing_names;
  for (const QueryIndex& index : *missing) missing_names.emplace_back(index.name);
  // Compares the order too: the missing indexes are to be built in the order in which
  // item_query_indexes() lists them.
  EXPECT_EQ(missing_names, expected);

  // The order matters for the plan at the end: of equally narrow indexes SQLite counts through the
  // one created last, which has to be the kind index.
  for (const QueryIndex& index : *missing) {
    ASSERT_TRUE(create_item_query_index(*db, index).has_value());
  }
  EXPECT_EQ(index_names(*db), expected);
  EXPECT_TRUE(missing_item_query_indexes(*db).value().empty());
  // The ledger is untouched, so an earlier release still opens the file.
  EXPECT_EQ(ledger(*db), ledger_before);
  EXPECT_EQ(answers(*db), before);

  // The use-count list is walked in order rather than sorted.
  EXPECT_EQ(plan_of(*db,
                    "SELECT id FROM clipboard_items ORDER BY is_pinned DESC, pin_order DESC,"
                    " use_count DESC, created_at DESC LIMIT 30"),
            "SCAN clipboard_items USING INDEX idx_clipboard_items_pinned_use_count_manual\n");
  // "COVERING" means that the count reads the index and never the table. The creation-time index
  // would answer as well, so this fails if the kind index is no longer created last.
  EXPECT_EQ(plan_of(*db, "SELECT COUNT(*) FROM clipboard_items WHERE 1 = 1"),
            "SCAN clipboard_items USING COVERING INDEX idx_clipboard_items_kind\n");
}

TEST_F(QueryIndexes, AShortHistoryGetsThemOnOpening) {
  {
    auto db = test_support::open_item_connection(file());
    // Rowids count up from 1, so this leaves the rows up to the limit: a history of just that
    // length still counts as short.
    db->exec(fmt::format("DELETE FROM clipboard_items WHERE rowid > {}", kShortHistoryItems));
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
  // Nothing here builds indexes besides the opening itself, so all of them must have come from it.
  EXPECT_EQ(index_names(*db).size(), item_query_indexes().size());
}

// A process killed while it builds an index: the statement is stopped in the
// middle of its work (the progress handler tells the parent and waits).
TEST_F(QueryIndexes, AProcessKilledDuringABuildLosesNothingAndTheNextBuildFinishes) {
  SV_SKIP_WITHOUT_FORK();
#ifndef _WIN32
  std::string before;
  {
    // The connection is closed again before the fork, since an SQLite connection must not be
    // carried into a child process.
    auto db = test_support::open_item_connection(file());
    before = answers(*db);
  }
  // The child writes one byte to the pipe once its build is under way, and the parent waits for
  // that byte before it kills.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it never runs the parent's destructors or the
  // rest of the test. The codes 2, 3 and 4 tell which step it had reached.
  if (child == 0) {
    ::close(ready[0]);
    auto opened = open_connection(item_database_connection_options(file()));
    if (!opened) ::_exit(2);
    SQLite::Database& db = **opened;
    const std::span<const QueryIndex> all = item_query_indexes();
    // Finished before the kill and in a statement of its own, so this index must survive.
    if (!create_item_query_index(db, all[0])) ::_exit(3);
    struct Signal {
      int fd;
      bool sent = false;
    } signal{ready[1]};
    // SQLite calls this from within the running statement. The first call sends the byte; pause()
    // then holds the statement half done until the kill arrives.
    auto in_the_middle = [](void* data) -> int {
      auto* to = static_cast<Signal*>(data);
      if (!to->sent) {
        to->sent = true;
        const char byte = 1;
        (void)!::write(to->fd, &byte, 1);
      }
      ::pause();
      return 0;
    };
    // Set only after the first index is built, so the handler can stop nothing but the second. It
    // is called about every 1000 steps of SQLite's virtual machine, which the scan of this history
    // is to exceed; a build that ends sooner leads to exit code 4.
    sqlite3_progress_handler(db.getHandle(), 1000, in_the_middle, &signal);
    (void)create_item_query_index(db, all[1]);
    ::_exit(4);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own writing end, so if the child ends early the read returns 0 bytes
  // instead of waiting forever.
  const bool signalled = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  // Once waitpid has returned, the child is gone and holds no lock on the file that is opened
  // next.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(signalled) << "the child ended with " << status;
  ASSERT_TRUE(WIFSIGNALED(status));

  auto db = test_support::open_item_connection(file());
  EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");
  // Only the index finished before the kill is there; SQLite has undone the half-built one.
  EXPECT_EQ(index_names(*db), std::vector<std::string>{std::string(item_query_indexes()[0].name)});
  EXPECT_EQ(answers(*db), before);

  auto missing = missing_item_query_indexes(*db);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->size(), item_query_indexes().size() - 1);
  for (const QueryIndex& index : *missing) {
    ASSERT_TRUE(create_item_query_index(*db, index).has_value());
  }
  EXPECT_EQ(index_names(*db).size(), item_query_indexes().size());
  EXPECT_EQ(answers(*db), before);
#endif
}

TEST_F(QueryIndexes, EnsuringThemAgainChangesNothingAndAFailureNamesTheStep) {
  auto db = test_support::open_item_connection(file());
  ASSERT_TRUE(ensure_item_query_indexes(*db).has_value());
  const std::string schema = test_support::schema_dump(*db);
  ASSERT_TRUE(ensure_item_query_indexes(*db).has_value());
  // Each statement says IF NOT EXISTS, so a second run finds nothing to create.
  EXPECT_EQ(test_support::schema_dump(*db), schema);

  // A connection that may not write cannot add a missing index.
  db->exec("DROP INDEX idx_clipboard_items_kind");
  // The index is dropped first because a database that has them all gives the statements nothing
  // to write, and so nothing to fail at.
  db->exec("PRAGMA query_only = ON");
  auto ensured = ensure_item_query_indexes(*db);
  ASSERT_FALSE(ensured.has_value());
  // SQLite's own message follows the colon; only the step named before it is fixed here.
  EXPECT_TRUE(ensured.error().full().starts_with("failed to create the list query indexes: "))
      << ensured.error().full();
}

}  // namespace
}  // namespace sv::core::db

namespace sv::core::db {
namespace {

TEST_F(QueryIndexes, AnIndexThatGivesWayStaysMissingUntilItIsBuiltAgain) {
  auto db = test_support::open_item_connection(file());
  const QueryIndex& index = item_query_indexes()[0];
  struct Case {
    const char* name;
    int asked_before_giving_way;  // how often give_way answers false first
  };
  // Before the statement starts, and in the middle of it.
  for (const Case c : {Case{"before it starts", 0}, Case{"while it runs", 1}}) {
    int asked = 0;
    // The count goes up after the comparison. With 0 the first question, asked before the
    // statement starts, is answered true; with 1 that question gets false and the next one, asked
    // while the statement runs, gets true.
    auto give_way = [&] { return asked++ >= c.asked_before_giving_way; };
    auto created = create_item_query_index(*db, index, give_way);
    ASSERT_TRUE(created.has_value()) << c.name << ": " << created.error().full();
    EXPECT_EQ(*created, IndexCreation::GaveWay) << c.name;
    // One more than the answers of false: after the first true it is not asked again.
    EXPECT_EQ(asked, c.asked_before_giving_way + 1) << c.name;
    EXPECT_TRUE(index_names(*db).empty()) << c.name;
  }
  EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");

  auto never = [] { return false; };
  // An error becomes GaveWay here, so it cannot pass for Created.
  EXPECT_EQ(create_item_query_index(*db, index, never).value_or(IndexCreation::GaveWay),
            IndexCreation::Created);
  EXPECT_EQ(index_names(*db), std::vector<std::string>{std::string(index.name)});
}

TEST_F(QueryIndexes, TheImageTabIsCountedFromItsIndexAlone) {
  auto db = test_support::open_item_connection(file());
  ASSERT_TRUE(ensure_item_query_indexes(*db).has_value());
  ItemQuery images;
  images.category = ItemCategory::Image;
  test_support::StatementTrace trace(*db);
  // No row of the fixture is an image or ends in an image extension, so the number itself says
  // nothing; what counts is the statement that was run.
  ASSERT_TRUE(db_count_items_filtered(*db, images, {}).has_value());
  const auto counts = trace.starting_with("SELECT COUNT(*)");
  ASSERT_EQ(counts.size(), 1u);
  // Plans the statement as the query really ran it, not a copy written here. If its condition
  // drifts from kImageTabItems, SQLite can no longer use the partial index and the plan changes.
  EXPECT_EQ(plan_of(*db, counts[0]),
            "SCAN clipboard_items USING COVERING INDEX idx_clipboard_items_image_tab\n");
}

}  // namespace
}  // namespace sv::core::db
