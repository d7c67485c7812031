/*
 * Checks the record decoders in two ways. The first tests decode a single row of SQL literals
 * built by item_query, which lets them change or drop one column at a time and compare the exact
 * error text. The StoredRecords tests instead run the migrations, insert rows of which two hold
 * unknown enum texts, and read them through fetch_list and fetch_optional, which treat a row that
 * does not decode differently.
 */
#include "core/db/models.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/migrations.h"
#include "testing/captured_log.h"

namespace sv::core::db {
namespace {

using test_support::at;

// The columns of a ClipboardItem query, in field order, as SQL expressions.
const std::vector<std::pair<std::string, std::string>> kItemColumns = {
    {"id", "'item-1'"},
    {"kind", "'image'"},
    {"sub_kind", "'url'"},
    {"group_id", "'g1'"},
    {"source_app_id", "'a1'"},
    {"content", "'clipboard-images/origin/x.png'"},
    {"has_original", "1"},
    {"content_hash", "'abc'"},
    {"search_text", "'a picture'"},
    {"summary", "NULL"},
    {"file_types", "'png'"},
    {"size", "2048"},
    {"width", "640"},
    {"height", "480"},
    {"use_count", "3"},
    {"is_favorite", "0"},
    {"is_pinned", "2"},
    {"is_sensitive", "0"},
    {"platform", "'linux'"},
    {"note", "NULL"},
    {"created_at", "'2024-05-01T10:00:00Z'"},
    {"updated_at", "'2024-05-02T10:00:00.5Z'"},
    {"origin_device_id", "'laptop'"},
    {"source_app_name", "'Viewer'"},
    {"source_app_icon_file", "'app-icons/v.png'"},
};

// "SELECT <expr> AS <column>, ..." with some columns changed or left out.
std::string item_query(const std::map<std::string, std::string>& changed = {},
                       const std::vector<std::string>& left_out = {}) {
  std::string sql;
  // The columns are walked in the order of kItemColumns, so a key in `changed` that is not listed
  // there has no effect.
  for (const auto& [column, expression] : kItemColumns) {
    // Leaving a column out wins over changing it.
    if (std::find(left_out.begin(), left_out.end(), column) != left_out.end()) continue;
    auto replaced = changed.find(column);
    // The text stays empty until the first column is kept, so SELECT is written once even when id
    // is left out.
    sql += sql.empty() ? "SELECT " : ", ";
    // The default query begins SELECT 'item-1' AS id, 'image' AS kind.
    sql += (replaced == changed.end() ? expression : replaced->second) + " AS " + column;
  }
  return sql;
}

// No table is needed, since the query selects literals. Their SQL types reach the decoder as
// written: 1 is an INTEGER and '1' is TEXT. The record owns its strings, so it may outlive the
// database, which is gone on return.
Result<std::optional<ClipboardItem>> decode_item(const std::string& sql) {
  SQLite::Database db(":memory:");
  SQLite::Statement query(db, sql);
  // A SELECT without FROM gives one row, so a successful result holds an item and the tests may
  // dereference it twice.
  return fetch_optional(query, decode_clipboard_item);
}

// Uses a different value from the record's default where a swapped or skipped read would otherwise
// go unseen, such as a use count of 3 against 1. The stored 2 for is_pinned shows that a nonzero
// integer reads as true.
TEST(ItemRecords, DecodeEveryFieldByColumnName) {
  auto item = decode_item(item_query());
  // Stops the test here on a failure, because the comparison below dereferences the result.
  ASSERT_TRUE(item.has_value()) << item.error().full();
  ClipboardItem expected{
      .id = "item-1",
      .kind = ClipboardKind::Image,
      .sub_kind = ClipboardSubKind::Url,
      .group_id = "g1",
      .source_app_id = "a1",
      .content = "clipboard-images/origin/x.png",
      .has_original = true,
      .content_hash = "abc",
      .search_text = "a picture",
      .summary = std::nullopt,
      .file_types = "png",
      .size = 2048,
      .width = 640,
      .height = 480,
      .use_count = 3,
      .is_favorite = false,
      .is_pinned = true,  // stored as 2
      .is_sensitive = false,
      .platform = Platform::Linux,
      .note = std::nullopt,
      .created_at = at("2024-05-01T10:00:00Z"),
      .updated_at = at("2024-05-02T10:00:00.5Z"),
      .origin_device_id = "laptop",
      .source_app_name = "Viewer",
      .source_app_icon_file = "app-icons/v.png",
  };
  // The defaulted comparison covers each member, so a new field needs an entry both in
  // kItemColumns and in the expected record.
  EXPECT_EQ(**item, expected);
}

// Two ways to none are covered: sub_kind is selected but NULL, while the other three are absent
// from the query.
TEST(ItemRecords, TheLateColumnsMayBeLeftOutOfTheQuery) {
  auto item = decode_item(item_query(
      {{"sub_kind", "NULL"}}, {"origin_device_id", "source_app_name", "source_app_icon_file"}));
  ASSERT_TRUE(item.has_value()) << item.error().full();
  EXPECT_EQ((*item)->sub_kind, std::nullopt);
  EXPECT_EQ((*item)->origin_device_id, std::nullopt);
  EXPECT_EQ((*item)->source_app_name, std::nullopt);
  EXPECT_EQ((*item)->source_app_icon_file, std::nullopt);
  // A column read normally shows that the absent ones did not stop the decoding.
  EXPECT_EQ((*item)->content_hash, "abc");
}

// One query variant and the failure it must give; the first two members are the arguments of
// item_query.
struct BadRow {
  std::map<std::string, std::string> changed;
  std::vector<std::string> left_out;
  // The complete message, column name and cause included, compared exactly.
  std::string error;
};

// The cases cover unknown enum texts, NULL in a required column, a value of the wrong SQL type, a
// malformed date and a column missing from the query. 'IMAGE' and 'Windows' differ from valid
// names only in case, which pins the byte-for-byte match. The literal x'00' is a BLOB and 2.5 a
// REAL, so those two fail on their type before their content is looked at.
TEST(ItemRecords, AColumnThatDoesNotDecodeNamesItselfAndItsCause) {
  const std::vector<BadRow> cases = {
      {{{"kind", "'IMAGE'"}},
       {},
       "failed to decode column `kind`: invalid value \"IMAGE\" for enum ClipboardKind"},
      {{{"kind", "'te\"xt'"}},
       {},
       "failed to decode column `kind`: invalid value \"te\\\"xt\" for enum ClipboardKind"},
      {{{"sub_kind", "'markdown'"}},
       {},
       "failed to decode column `sub_kind`: invalid value \"markdown\" for enum ClipboardSubKind"},
      {{{"platform", "'Windows'"}},
       {},
       "failed to decode column `platform`: invalid value \"Windows\" for enum Platform"},
      {{{"platform", "'beos'"}},
       {},
       "failed to decode column `platform`: invalid value \"beos\" for enum Platform"},
      {{{"kind", "NULL"}}, {}, "failed to decode column `kind`: unexpected NULL"},
      {{{"kind", "1"}},
       {},
       "failed to decode column `kind`: mismatched types; "
       "skelvoran_core::db::models::ClipboardKind (as "
       "SQL type TEXT) is not compatible with SQL type INTEGER"},
      {{{"sub_kind", "2.5"}},
       {},
       "failed to decode column `sub_kind`: mismatched types; optional "
       "skelvoran_core::db::models::ClipboardSubKind (as SQL type TEXT) is not compatible with SQL "
       "type REAL"},
      {{{"platform", "x'00'"}},
       {},
       "failed to decode column `platform`: mismatched types; skelvoran_core::db::models::Platform "
       "(as SQL "
       "type TEXT) is not compatible with SQL type BLOB"},
      {{{"use_count", "'many'"}},
       {},
       "failed to decode column `use_count`: mismatched types; i64 (as SQL type INTEGER) is not "
       "compatible with SQL type TEXT"},
      {{{"created_at", "'yesterday'"}},
       {},
       "failed to decode column `created_at`: invalid date-time: input contains invalid "
       "characters"},
      {{}, {"content_hash"}, "failed to decode column `content_hash`: not found in the result"},
      // The first failing field in field order is the one reported.
      {{{"kind", "'IMAGE'"}, {"platform", "'beos'"}},
       {},
       "failed to decode column `kind`: invalid value \"IMAGE\" for enum ClipboardKind"},
  };
  for (const BadRow& c : cases) {
    auto item = decode_item(item_query(c.changed, c.left_out));
    // The expected error is printed to tell which case decoded against expectation; the cases
    // after it are then not run.
    ASSERT_FALSE(item.has_value()) << c.error;
    EXPECT_EQ(item.error().full(), c.error);
  }
}

// Kinds and sub-kinds are checked as round trips, the platforms against literal names. The lists
// are written by hand, so a new enumerator has to be added here to be covered.
TEST(ItemRecords, TextFormsReadBackAsTheirValues) {
  for (auto kind : {ClipboardKind::Text, ClipboardKind::Image, ClipboardKind::Files}) {
    EXPECT_EQ(parse_text<ClipboardKind>(to_text(kind)).value(), kind);
  }
  for (auto sub_kind : {ClipboardSubKind::Rtf, ClipboardSubKind::Html, ClipboardSubKind::Url,
                        ClipboardSubKind::Email, ClipboardSubKind::Color, ClipboardSubKind::Path}) {
    EXPECT_EQ(parse_text<ClipboardSubKind>(to_text(sub_kind)).value(), sub_kind);
  }
  // These names are what rows already hold, so a renamed enumerator would make stored platforms
  // unreadable.
  EXPECT_EQ(to_text(Platform::Macos), "macos");
  EXPECT_EQ(to_text(Platform::Windows), "windows");
  EXPECT_EQ(to_text(Platform::Linux), "linux");

  SQLite::Database db(":memory:");
  // Both uses of ?1 share one argument, so a single bind gives back the value and its storage
  // class.
  SQLite::Statement echo(db, "SELECT ?1, typeof(?1)");
  db_bind_platform(echo, 1, Platform::Linux);
  ASSERT_TRUE(echo.executeStep());
  EXPECT_EQ(echo.getColumn(0).getString(), "linux");
  // The platform decoder accepts TEXT only, so a platform bound as a BLOB could not be read back.
  EXPECT_EQ(echo.getColumn(1).getString(), "text");
}

// Records read from the real tables.
class StoredRecords : public ::testing::Test {
 protected:
  // Migrations come first because the inserts need their tables. A failed assertion here keeps the
  // test body from running. Of the three items only i1 decodes as a ClipboardItem: i2 has an
  // unknown platform, and i3 a kind in the wrong case. The group's update time carries a +02:00
  // offset to exercise the conversion to UTC.
  void SetUp() override {
    ASSERT_TRUE(run_migrations(db_, item_database_migrations()).has_value());
    db_.exec(
        "INSERT INTO clipboard_groups (id, name, icon, is_hidden, sort_order, created_at, "
        "updated_at) VALUES ('g1', 'Work', 'folder', 1, 4, '2024-01-01T00:00:00Z', "
        "'2024-01-02T00:00:00+02:00');"
        "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) VALUES "
        "('a1', 'Editor', NULL, 'macos', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');"
        "INSERT INTO clipboard_items (id, kind, content, content_hash, source_app_id, "
        "is_favorite, platform, created_at, updated_at, last_used_at, original_content) VALUES "
        "('i1', 'text', 'edited', 'h1', 'a1', 1, 'windows', '2024-01-01T00:00:00Z', "
        "'2024-01-01T00:00:00Z', '2024-01-03T00:00:00Z', 'original'),"
        "('i2', 'text', 'two', 'h2', NULL, 0, 'beos', '2024-01-02T00:00:00Z', "
        "'2024-01-02T00:00:00Z', NULL, NULL),"
        "('i3', 'IMAGE', 'three', 'h3', NULL, 0, 'windows', '2024-01-03T00:00:00Z', "
        "'2024-01-03T00:00:00Z', NULL, NULL);");
  }

  // The left join keeps items without a source application, such as i2 and i3. The text ends in a
  // space so that a test can append its WHERE or ORDER BY.
  static constexpr const char* kItemSelect =
      "SELECT i.id, i.kind, i.sub_kind, i.group_id, i.source_app_id, i.content, "
      "i.original_content IS NOT NULL AS has_original, i.content_hash, i.search_text, i.summary, "
      "i.file_types, i.size, i.width, i.height, i.use_count, i.is_favorite, i.is_pinned, "
      "i.is_sensitive, i.platform, i.note, i.created_at, i.updated_at, i.origin_device_id, "
      "a.name AS source_app_name, a.icon_file AS source_app_icon_file "
      "FROM clipboard_items i LEFT JOIN clipboard_apps a ON a.id = i.source_app_id ";

  // An in-memory database belongs to its connection, and each test gets its own fixture object, so
  // the tests share no rows. The flags are needed because SQLiteCpp opens read-only by default.
  SQLite::Database db_{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

// A bad row costs the list only that row: i1 is returned, while i2 and i3 each leave a warning
// with their id and cause.
TEST_F(StoredRecords, ListReadsSkipRowsThatDoNotDecodeAndLogThem) {
  // Created before the read so that the warnings land in it.
  sv::testing::CapturedLog log;
  SQLite::Statement list(db_, std::string(kItemSelect) + "ORDER BY i.id");
  auto items = fetch_list(list, decode_clipboard_item);
  // Must hold before items[0] is touched.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "i1");
  EXPECT_TRUE(items[0].has_original);
  EXPECT_EQ(items[0].source_app_name, "Editor");
  // The application row exists but its icon_file is NULL, so the name is present and the icon is
  // none.
  EXPECT_EQ(items[0].source_app_icon_file, std::nullopt);
  // Comparing the whole list also fixes the number of warnings and their order, which follows the
  // ORDER BY.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "WARN skelvoran_core::db::models skipped a stored row that does not decode (id "
                "i2): failed to decode column `platform`: invalid value \"beos\" for enum Platform",
                "WARN skelvoran_core::db::models skipped a stored row that does not decode (id "
                "i3): failed to decode column `kind`: invalid value \"IMAGE\" for enum "
                "ClipboardKind"}));
}

// Unlike a list read, a single read passes the decoding error to its caller, so a damaged item is
// not mistaken for a missing one.
TEST_F(StoredRecords, AReadOfOneItemStillFailsWithItsError) {
  SQLite::Statement one(db_, std::string(kItemSelect) + "WHERE i.id = ?");
  one.bind(1, "i2");
  auto item = fetch_optional(one, decode_clipboard_item);
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().full(),
            "failed to decode column `platform`: invalid value \"beos\" for enum Platform");

  // No matching row is a success that holds nullopt.
  SQLite::Statement none(db_, std::string(kItemSelect) + "WHERE i.id = 'gone'");
  auto missing = fetch_optional(none, decode_clipboard_item);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);
}

TEST_F(StoredRecords, GroupApplicationReferenceAndFullRows) {
  // The decoders find columns by name, so SELECT * works whatever the column order of the table.
  SQLite::Statement groups(db_, "SELECT * FROM clipboard_groups");
  // Midnight at +02:00 on 2 January is 22:00 UTC on 1 January, and the stored 1 for is_hidden
  // reads as true.
  EXPECT_EQ(
      fetch_list(groups, decode_clipboard_group_row),
      (std::vector<ClipboardGroupRow>{{"g1", "Work", "folder", true, 4, at("2024-01-01T00:00:00Z"),
                                       at("2024-01-01T22:00:00Z")}}));

  SQLite::Statement apps(db_, "SELECT * FROM clipboard_apps");
  EXPECT_EQ(
      fetch_list(apps, decode_clipboard_app_row),
      (std::vector<ClipboardAppRow>{{"a1", "Editor", std::nullopt, Platform::Macos,
                                     at("2024-01-01T00:00:00Z"), at("2024-01-01T00:00:00Z")}}));

  // Also returns i2 and i3, since the reference reads neither of the columns that are bad in them.
  SQLite::Statement refs(db_, "SELECT id, is_favorite, is_pinned FROM clipboard_items ORDER BY id");
  EXPECT_EQ(fetch_list(refs, decode_clipboard_item_ref),
            (std::vector<ClipboardItemRef>{
                {"i1", true, false}, {"i2", false, false}, {"i3", false, false}}));

  // A backup row keeps the stored texts, even those that no record reads.
  SQLite::Statement full(db_, "SELECT * FROM clipboard_items ORDER BY id");
  auto rows = fetch_list(full, decode_clipboard_item_full_row);
  // Three rows, where the ClipboardItem list gave one.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].last_used_at, "2024-01-03T00:00:00Z");
  EXPECT_EQ(rows[0].original_content, "original");
  EXPECT_EQ(rows[1].platform, "beos");
  EXPECT_EQ(rows[2].kind, "IMAGE");
  // The insert gave no use_count and the decoder reads the column, so this 1 comes from the table
  // and not from the record's default.
  EXPECT_EQ(rows[2].use_count, 1);
}

}  // namespace
}  // namespace sv::core::db
