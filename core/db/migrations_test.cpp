/*
 * Checks that the embedded migrations build the expected schema from an empty file and from each
 * earlier version, that a ledger which does not fit is refused, and that the finished schema
 * enforces its rules. The tests create a database file, bring it to some state through a plain
 * connection, and then open it through the pool, which runs the outstanding migrations. They
 * inspect the result through another plain connection. Upgrade tests must seed their rows between
 * those two steps, since the point is what later migrations do to existing data.
 */
#include "core/db/migrations.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/init.h"
#include "core/time/rfc3339.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using sv::testing::block_on;
using test_support::expected_schema;
using test_support::open_item_connection;
using test_support::schema_dump;

std::int64_t count(SQLite::Database& db, const std::string& sql) {
  return db.execAndGet(sql).getInt64();
}

// Gives each test an empty directory and a running runtime. Nothing is created or migrated until a
// test calls open() or migrated_to(), so the test decides which version the file starts from.
class Migrations : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "clipboard.db"; }

  // Opens the database the way the running system does.
  Result<Pool> open() {
    return block_on(runtime_->handle(), db_open_item_database(runtime_->handle(), file(), 3));
  }

  // Runs just the first `version` migrations, which stops at that version because they are
  // numbered from 1 without gaps. The connection comes back open; a test closes it by ending its
  // scope before it calls open().
  std::unique_ptr<SQLite::Database> migrated_to(std::size_t version) {
    auto db = open_item_connection(file());
    auto applied = run_migrations(*db, item_database_migrations().first(version));
    EXPECT_TRUE(applied.has_value()) << applied.error().full();
    return db;
  }

  sv::testing::TempDir dir_;
  std::unique_ptr<runtime::Runtime> runtime_ = test_support::start_runtime();
};

TEST_F(Migrations, EmbedsTenVersionsWithTheChecksumsOfTheirScripts) {
  auto migrations = item_database_migrations();
  ASSERT_EQ(migrations.size(), 10u);
  const std::vector<std::string> descriptions = {"init",
                                                 "fts update trigger",
                                                 "list sort indexes",
                                                 "last used at",
                                                 "origin device",
                                                 "sync seq",
                                                 "manual order",
                                                 "image texts",
                                                 "original content",
                                                 "image text lines"};
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    // The index and the version differ by one: migrations[4] is version 5.
    EXPECT_EQ(migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(migrations[i].description, descriptions[i]);
    // The checksum covers the script's exact bytes. If the line ends were converted, the digests
    // would change, and databases that have recorded the old ones would be refused as modified.
    EXPECT_NE(migrations[i].sql.find("\r\n"), std::string_view::npos)
        << "scripts end lines in CR LF";
  }
  // SHA-384 of the script, as `sha384sum core/db/migrations/05_origin_device.sql` shows it.
  std::string hex;
  // Each of the 48 bytes becomes two digits, hence 96; without the zero padding in the format a
  // byte below 16 would give only one.
  for (unsigned char byte : migrations[4].checksum) hex += fmt::format("{:02x}", byte);
  EXPECT_EQ(hex.size(), 96u);
  EXPECT_EQ(hex, SV_ORIGIN_DEVICE_SHA384);
}

TEST_F(Migrations, FreshDatabaseHasExactlyTheExpectedSchema) {
  auto pool = open();
  ASSERT_TRUE(pool.has_value()) << pool.error().full();
  // A separate connection without the pool reads what was really written to the file.
  auto db = open_item_connection(file());
  EXPECT_EQ(schema_dump(*db), expected_schema());
  // Rows that are marked as failed or have a negative duration drop out of the count, so 10 means
  // that each migration was recorded properly.
  EXPECT_EQ(
      count(*db, "SELECT count(*) FROM schema_migrations WHERE success AND execution_time >= 0"),
      10);
}

// ---- upgrades --------------------------------------------------------

// Rows that are valid at `version`, written before the remaining migrations
// run.
void seed_rows_of_version(SQLite::Database& db, std::size_t version) {
  // Names only columns that exist from version 1 on, so the same statements work at each starting
  // version. Columns added later, such as last_used_at and pin_order, are left for the migrations
  // to fill. The two items differ so that pinning, favourites, group, app and note are all
  // covered.
  db.exec(
      "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) "
      "VALUES ('g1', 'Work', 'folder', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');"
      "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) "
      "VALUES ('a1', 'Editor', 'app-icons/e.png', 'windows', '2024-01-01T00:00:00Z', "
      "'2024-01-01T00:00:00Z');"
      "INSERT INTO file_type_icons (cache_key, platform, icon_file, created_at, updated_at) "
      "VALUES ('.txt', 'windows', 'file-icons/t.png', '2024-01-01T00:00:00Z', "
      "'2024-01-01T00:00:00Z');"
      "INSERT INTO clipboard_items (id, kind, content, content_hash, search_text, is_pinned, "
      "platform, created_at, updated_at) VALUES ('i1', 'text', 'first words', 'h1', "
      "'first words', 1, 'windows', '2024-01-02T00:00:00Z', '2024-01-03T00:00:00Z');"
      "INSERT INTO clipboard_items (id, kind, content, content_hash, search_text, is_favorite, "
      "group_id, source_app_id, note, platform, created_at, updated_at) VALUES ('i2', 'image', "
      "'clipboard-images/origin/x.png', 'h2', 'holiday picture', 1, 'g1', 'a1', 'beach note', "
      "'windows', '2024-01-04T00:00:00Z', '2024-01-05T00:00:00Z');");
  // The table for recognised texts arrives with version 8; inserting into it earlier would fail.
  if (version >= 8) {
    db.exec(
        "INSERT INTO image_texts (item_id, status, text, created_at, updated_at) VALUES ('i2', "
        "'done', 'recognised sign', '2024-01-06T00:00:00Z', '2024-01-06T00:00:00Z')");
  }
}

// Turns each ledger row into one string, with the checksum as hex because it is a blob. The
// install time and duration are included, so a migration that was run or recorded a second time
// would show up as a difference.
std::vector<std::string> ledger_rows(SQLite::Database& db) {
  std::vector<std::string> rows;
  SQLite::Statement query(db,
                          "SELECT version, description, installed_on, success, hex(checksum), "
                          "execution_time FROM schema_migrations ORDER BY version");
  while (query.executeStep()) {
    std::string row;
    for (int i = 0; i < query.getColumnCount(); ++i) row += query.getColumn(i).getString() + "|";
    rows.push_back(row);
  }
  return rows;
}

// Returns the rowids that match, joined by commas. The aggregate yields one row even without a
// match, and its NULL then reads as an empty string, so "" means not found. The table name is
// formatted in because it cannot be bound; naming the table before MATCH searches all its indexed
// columns.
std::string items_matching(SQLite::Database& db, const std::string& fts, const std::string& text) {
  SQLite::Statement query(
      db, fmt::format("SELECT group_concat(rowid) FROM {} WHERE {} MATCH ?", fts, fts));
  query.bind(1, text);
  query.executeStep();
  return query.getColumn(0).getString();
}

class UpgradeFrom : public Migrations, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(UpgradeFrom, ReachesTheCurrentSchemaAndKeepsItsRows) {
  const std::size_t version = GetParam();
  std::vector<std::string> ledger_before;
  {
    // The block closes this connection before the pool opens the same file.
    auto db = migrated_to(version);
    seed_rows_of_version(*db, version);
    ledger_before = ledger_rows(*db);
    ASSERT_EQ(ledger_before.size(), version);
  }

  auto pool = open();
  ASSERT_TRUE(pool.has_value()) << pool.error().full();
  auto db = open_item_connection(file());
  EXPECT_EQ(schema_dump(*db), expected_schema());

  auto ledger_after = ledger_rows(*db);
  ASSERT_EQ(ledger_after.size(), 10u);
  // Compares only the first `version` rows; those after them were added by the upgrade. Starting
  // from 3, rows 1 to 3 must be unchanged and 4 to 10 are new.
  EXPECT_EQ(std::vector<std::string>(ledger_after.begin(), ledger_after.begin() + version),
            ledger_before)
      << "versions already applied are neither run nor recorded again";

  EXPECT_EQ(count(*db, "SELECT count(*) FROM clipboard_groups WHERE name = 'Work'"), 1);
  EXPECT_EQ(count(*db, "SELECT count(*) FROM clipboard_apps WHERE icon_file = 'app-icons/e.png'"),
            1);
  EXPECT_EQ(count(*db, "SELECT count(*) FROM file_type_icons WHERE cache_key = '.txt'"), 1);
  // One condition describes both seeded items, so a count of 2 means that neither was lost or
  // altered in these columns.
  EXPECT_EQ(count(*db,
                  "SELECT count(*) FROM clipboard_items WHERE (id = 'i1' AND content = 'first "
                  "words' AND is_pinned = 1) OR (id = 'i2' AND group_id = 'g1' AND source_app_id "
                  "= 'a1' AND note = 'beach note' AND is_favorite = 1)"),
            2);
  // The full-text index refers to items by rowid and not by their text id, so the rowid is looked
  // up first. "holiday" comes from search_text and "beach" from note, which shows that both are
  // searchable after the upgrade.
  std::string holiday_row =
      db->execAndGet("SELECT rowid FROM clipboard_items WHERE id = 'i2'").getString();
  EXPECT_EQ(items_matching(*db, "clipboard_items_fts", "holiday"), holiday_row);
  EXPECT_EQ(items_matching(*db, "clipboard_items_fts", "beach"), holiday_row);
  // Rows that were there before the upgrade do not use up sync values.
  EXPECT_EQ(count(*db, "SELECT value FROM sync_counter WHERE id = 1"), 0);

  // Migration 4 adds last_used_at and fills it from updated_at. Rows seeded at version 4 or later
  // were inserted without a value after that step had run, so the check does not apply to them.
  if (version < 4) {
    EXPECT_EQ(count(*db, "SELECT count(*) FROM clipboard_items WHERE last_used_at = updated_at"),
              2);
  }
  // Migration 7 numbers the items that are already pinned or favourite. With one of each, both get
  // 1, and the favourite that is not pinned keeps a NULL pin_order.
  if (version < 7) {
    EXPECT_EQ(count(*db, "SELECT pin_order FROM clipboard_items WHERE id = 'i1'"), 1);
    EXPECT_EQ(count(*db, "SELECT favorite_order FROM clipboard_items WHERE id = 'i2'"), 1);
    EXPECT_EQ(
        count(*db, "SELECT count(*) FROM clipboard_items WHERE id = 'i2' AND pin_order IS NULL"),
        1);
  }
  // The seed holds an image text only from version 8 on; it must still be found after the
  // remaining migrations.
  if (version >= 8) {
    std::string text_row =
        db->execAndGet("SELECT rowid FROM image_texts WHERE item_id = 'i2'").getString();
    EXPECT_EQ(items_matching(*db, "image_texts_fts", "recognised"), text_row);
  }
}

// Range leaves out its end, so this runs for versions 1 to 9. Version 10 has nothing left to
// upgrade.
INSTANTIATE_TEST_SUITE_P(EveryEarlierVersion, UpgradeFrom, ::testing::Range<std::size_t>(1, 10),
                         [](const auto& param_info) {
                           return "Version" + std::to_string(param_info.param);
                         });

// Stops at version 6, just before the migration that adds the manual order, so that migration has
// to number rows it finds.
TEST_F(Migrations, ManualOrderNumbersPinnedAndFavouriteItemsByUpdateTime) {
  {
    auto db = migrated_to(6);
    // id, pinned, favourite, updated_at
    db->exec(
        "INSERT INTO clipboard_items (id, kind, content, content_hash, is_pinned, is_favorite, "
        "platform, created_at, updated_at) VALUES "
        "('late', 'text', 'a', 'ha', 1, 1, 'windows', '2024-01-01T00:00:00Z', "
        "'2024-03-01T00:00:00Z'),"
        "('early', 'text', 'b', 'hb', 1, 0, 'windows', '2024-01-01T00:00:00Z', "
        "'2024-01-01T00:00:00Z'),"
        "('middle', 'text', 'c', 'hc', 2, 1, 'windows', '2024-01-01T00:00:00Z', "
        "'2024-02-01T00:00:00Z'),"
        "('plain', 'text', 'd', 'hd', 0, 0, 'windows', '2024-01-01T00:00:00Z', "
        "'2024-04-01T00:00:00Z')");
  }
  ASSERT_TRUE(open().has_value());
  auto db = open_item_connection(file());
  SQLite::Statement query(*db,
                          "SELECT id, ifnull(pin_order, 'NULL'), ifnull(favorite_order, 'NULL') "
                          "FROM clipboard_items ORDER BY id");
  std::vector<std::string> rows;
  while (query.executeStep()) {
    rows.push_back(query.getColumn(0).getString() + " " + query.getColumn(1).getString() + " " +
                   query.getColumn(2).getString());
  }
  // The oldest update gets number 1, and each list is counted on its own. Among the pinned, early
  // (January), middle (February) and late (March) become 1, 2 and 3; among the favourites, middle
  // and late become 1 and 2. The 2 in middle's is_pinned counts as pinned like a 1, and plain gets
  // no number although it was updated last.
  EXPECT_EQ(rows, (std::vector<std::string>{"early 1 NULL", "late 3 2", "middle 2 1",
                                            "plain NULL NULL"}));
}

// ---- refusals ---------------------------------------------------------

struct Tampering {
  // Becomes the end of the test's name, so it has to be unique and may hold only letters, digits
  // and underscores.
  const char* name;
  // Run on a fully migrated database; it changes ledger rows and leaves the schema alone.
  const char* sql;
  // The expected cause, without the context that the opening puts in front of it.
  const char* error;
};

// Lets GoogleTest show a case by its name instead of its raw bytes. It is found by
// argument-dependent lookup, so it must stay in the same namespace as the struct.
void PrintTo(const Tampering& tampering, std::ostream* out) { *out << tampering.name; }

class RefusedLedger : public Migrations, public ::testing::WithParamInterface<Tampering> {};

TEST_P(RefusedLedger, StopsTheOpeningAndChangesNothing) {
  // The first opening succeeds and fills the ledger that the case then alters.
  ASSERT_TRUE(open().has_value());
  std::string schema_before;
  {
    auto db = open_item_connection(file());
    db->exec(GetParam().sql);
    // Taken after the alteration, so any difference found later was made by the refused opening.
    schema_before = schema_dump(*db);
  }
  auto refused = open();
  ASSERT_FALSE(refused.has_value());
  // message() gives only the outer context, while full() appends the cause after a colon.
  EXPECT_EQ(refused.error().message(), "failed to run sqlite migrations");
  EXPECT_EQ(refused.error().full(),
            std::string("failed to run sqlite migrations: ") + GetParam().error);
  auto db = open_item_connection(file());
  EXPECT_EQ(schema_dump(*db), schema_before);
}

// The embedded scripts are fixed at build time, so the cases change the recorded side instead. A
// different stored checksum looks the same as an edited script, and a recorded version 11 looks
// like the work of a program that has more than ten migrations.
INSTANTIATE_TEST_SUITE_P(
    Ledger, RefusedLedger,
    ::testing::Values(
        Tampering{"ModifiedScript",
                  "UPDATE schema_migrations SET checksum = zeroblob(48) WHERE version = 3",
                  "migration 3 was applied but has been modified"},
        Tampering{"NewerProgram",
                  "INSERT INTO schema_migrations (version, description, success, checksum, "
                  "execution_time) VALUES (11, 'future', TRUE, zeroblob(48), 0)",
                  "migration 11 was applied but is unknown to this program; the database comes "
                  "from a newer version"},
        Tampering{"PartiallyApplied",
                  "UPDATE schema_migrations SET success = FALSE WHERE version = 10",
                  "migration 10 is partially applied"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Migrations, AFailingMigrationIsRolledBackAndTheEarlierOnesStayRecorded) {
  auto db = open_item_connection(file());
  std::vector<Migration> migrations(item_database_migrations().begin(),
                                    item_database_migrations().begin() + 1);
  // The first statement succeeds and the second fails, so half_done exists for a moment and only a
  // rollback can remove it. The empty checksum does no harm, because checksums are compared for
  // recorded migrations and this one never gets recorded.
  migrations.push_back(Migration{
      2, "broken", "CREATE TABLE half_done (x);\r\nINSERT INTO no_such_table VALUES (1);\r\n", {}});
  auto applied = run_migrations(*db, migrations);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().full(), "migration 2 (broken) failed: no such table: no_such_table");
  EXPECT_EQ(count(*db, "SELECT group_concat(version) FROM schema_migrations"), 1);
  EXPECT_FALSE(db->tableExists("half_done"));
  // The first migration had a transaction of its own, so the failure of the second does not take
  // its tables away.
  EXPECT_TRUE(db->tableExists("clipboard_items"));
}

// ---- what the schema enforces -------------------------------------------

class Schema : public Migrations {
 protected:
  // The pool is needed only to migrate the file and lasts no longer than the check. If the
  // assertion fails, GoogleTest skips the test body, so db_ is not used while null.
  void SetUp() override {
    ASSERT_TRUE(open().has_value());
    db_ = open_item_connection(file());
  }

  // Uses the content as the search text too, which lets a test find the item by its words. The
  // hash is derived from the id, so different ids never share one. A broken constraint surfaces as
  // SQLite::Exception.
  void insert_item(const std::string& id, const std::string& kind, const std::string& content) {
    SQLite::Statement insert(
        *db_,
        "INSERT INTO clipboard_items (id, kind, content, content_hash, "
        "search_text, platform, created_at, updated_at) VALUES (?, ?, ?, ?, ?, "
        "'windows', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')");
    insert.bind(1, id);
    insert.bind(2, kind);
    insert.bind(3, content);
    insert.bind(4, "hash-" + id);
    insert.bind(5, content);
    insert.exec();
  }

  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(Schema, AFileListItemNeedsContentThatIsNotBlank) {
  struct Case {
    const char* kind;
    const char* content;
    bool allowed;
  };
  const Case cases[] = {{"files", "", false},
                        {"files", "   ", false},
                        {"files", "C:\\notes.txt", true},
                        {"text", "", true},
                        {"text", "   ", true}};
  int n = 0;
  for (const Case& c : cases) {
    // A new id for each case, so that a refusal cannot come from a clash with an earlier row.
    std::string id = "item" + std::to_string(n++);
    bool inserted = true;
    try {
      insert_item(id, c.kind, c.content);
    } catch (const SQLite::Exception& e) {
      inserted = false;
      // Other SQLite errors throw the same type, so the message has to show that it was the check
      // that refused the row.
      EXPECT_NE(std::string(e.what()).find("CHECK constraint failed"), std::string::npos)
          << e.what();
    }
    // The text cases prove that the rule depends on the kind: the same blank content is refused
    // for "files" and accepted for "text".
    EXPECT_EQ(inserted, c.allowed) << c.kind << " with content '" << c.content << "'";
  }
}

TEST_F(Schema, DeletionsFollowTheForeignKeys) {
  db_->exec(
      "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES ('g', 'G', "
      "'i', 'x', 'x');"
      "INSERT INTO clipboard_apps (id, name, platform, created_at, updated_at) VALUES ('a', 'A', "
      "'windows', 'x', 'x');");
  insert_item("i", "image", "clipboard-images/origin/p.png");
  // The update has no WHERE because the table holds a single item.
  db_->exec(
      "UPDATE clipboard_items SET group_id = 'g', source_app_id = 'a';"
      "INSERT INTO image_texts (item_id, status, created_at, updated_at) VALUES ('i', 'done', 'x', "
      "'x');");

  // Deleting a group or an app keeps the item and only clears its reference. Deleting them one
  // after the other shows that each clears its own column and leaves the other alone.
  db_->exec("DELETE FROM clipboard_groups");
  EXPECT_EQ(
      count(*db_,
            "SELECT count(*) FROM clipboard_items WHERE group_id IS NULL AND source_app_id = 'a'"),
      1);
  db_->exec("DELETE FROM clipboard_apps");
  EXPECT_EQ(count(*db_, "SELECT count(*) FROM clipboard_items WHERE source_app_id IS NULL"), 1);
  EXPECT_EQ(count(*db_, "SELECT count(*) FROM image_texts"), 1);
  // An image text belongs to its item and goes with it, whereas it outlived the deletion of the
  // group and the app.
  db_->exec("DELETE FROM clipboard_items");
  EXPECT_EQ(count(*db_, "SELECT count(*) FROM image_texts"), 0);
}

TEST_F(Schema, OnlyTheIndexedColumnsReindexAnItem) {
  insert_item("i", "text", "quarterly report");
  // Every write to the full-text index writes a document-size row: count them.
  db_->exec(
      "CREATE TEMP TABLE index_writes (n INTEGER);"
      "CREATE TEMP TRIGGER count_index_writes AFTER INSERT ON main.clipboard_items_fts_docsize "
      "BEGIN INSERT INTO index_writes VALUES (new.id); END;");

  // None of these three columns is searchable, so bumping or pinning an item must not cost an
  // index update.
  db_->exec(
      "UPDATE clipboard_items SET use_count = use_count + 1, updated_at = '2024-02-01T00:00:00Z', "
      "is_pinned = 1");
  EXPECT_EQ(count(*db_, "SELECT count(*) FROM index_writes"), 0);

  db_->exec("UPDATE clipboard_items SET note = 'for the board'");
  // Replacing an entry removes the old one and inserts the new one. The trigger sees only inserts,
  // so one change of the note counts as 1.
  EXPECT_EQ(count(*db_, "SELECT count(*) FROM index_writes"), 1);
  std::string rowid = db_->execAndGet("SELECT rowid FROM clipboard_items").getString();
  EXPECT_EQ(items_matching(*db_, "clipboard_items_fts", "board"), rowid);
  db_->exec("UPDATE clipboard_items SET note = 'for the team'");
  // The old words must leave the index together with the change, or a search would keep finding
  // the item by text it no longer has.
  EXPECT_EQ(items_matching(*db_, "clipboard_items_fts", "board"), "");
  EXPECT_EQ(items_matching(*db_, "clipboard_items_fts", "team"), rowid);
  // "arterl" lies inside "quarterly", so the match does not depend on word boundaries. It also
  // shows that the search text is still indexed after the two changes of the note.
  EXPECT_EQ(items_matching(*db_, "clipboard_items_fts", "arterl"), rowid)
      << "trigram: any three letters";
}

TEST_F(Schema, RecognisedTextsAreCheckedAndSearchable) {
  insert_item("i", "image", "clipboard-images/origin/p.png");
  // OR REPLACE lets the same item be written repeatedly, but it does not get round a CHECK: SQLite
  // still aborts the statement, which the first three calls rely on.
  auto insert_text = [&](const std::string& status, int attempts) {
    SQLite::Statement insert(
        *db_,
        "INSERT OR REPLACE INTO image_texts (item_id, status, text, attempts, "
        "created_at, updated_at) VALUES ('i', ?, 'Exit 12 ahead', ?, 'x', 'x')");
    insert.bind(1, status);
    insert.bind(2, attempts);
    insert.exec();
  };
  // The status and the number of attempts are checked together: "pending" with 1 attempt, "done"
  // with 0 and "failed" with 4 are refused, while "done" with 3 is stored.
  EXPECT_THROW(insert_text("pending", 1), SQLite::Exception);
  EXPECT_THROW(insert_text("done", 0), SQLite::Exception);
  EXPECT_THROW(insert_text("failed", 4), SQLite::Exception);
  insert_text("done", 3);
  std::string rowid = db_->execAndGet("SELECT rowid FROM image_texts").getString();
  EXPECT_EQ(items_matching(*db_, "image_texts_fts", "ahead"), rowid);
  // The index has to follow an update of the text, so the old word stops matching and the new one
  // starts.
  db_->exec("UPDATE image_texts SET text = 'Exit 13 behind'");
  EXPECT_EQ(items_matching(*db_, "image_texts_fts", "ahead"), "");
  EXPECT_EQ(items_matching(*db_, "image_texts_fts", "behind"), rowid);
}

TEST_F(Schema, TheSyncCounterHasOneRowThatStartsAtZero) {
  SQLite::Statement row(*db_, "SELECT id, value, created_at, updated_at FROM sync_counter");
  ASSERT_TRUE(row.executeStep());
  EXPECT_EQ(row.getColumn(0).getInt64(), 1);
  EXPECT_EQ(row.getColumn(1).getInt64(), 0);
  auto created = time::parse_rfc3339(row.getColumn(2).getString());
  EXPECT_TRUE(created.has_value());
  // The counter's times are whole seconds ending in Z, 20 characters, unlike item times, which end
  // in +00:00 and may carry a fraction.
  EXPECT_EQ(row.getColumn(2).getString().size(), std::string("2024-01-01T00:00:00Z").size());
  EXPECT_FALSE(row.executeStep());
  // A row with another id is refused, so code that advances the counter cannot meet a second one.
  EXPECT_THROW(db_->exec("INSERT INTO sync_counter VALUES (2, 0, 'x', 'x')"), SQLite::Exception);
}

}  // namespace
}  // namespace sv::core::db
