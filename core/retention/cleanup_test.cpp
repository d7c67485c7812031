/*
 * Checks retention, count and storage deletes, the clean-up run and its preview, manual clears,
 * and the sweep of unreferenced files. The database tests use a fixture that opens a migrated
 * database in a temporary folder, so they work on real rows and real files. Rows are described by
 * their age in minutes and inserted relative to the current time; the tests then compare the ids
 * that remain. Deletes skip protected items unless a clear or a single-item delete is told to take
 * them.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <set>

#include "core/clipboard/image_files.h"
#include "core/db/db_test_support.h"
#include "core/fs/path_text.h"
#include "core/retention/cleanup.h"
#include "core/retention/deletion.h"
#include "core/retention/retention_queries.h"
#include "core/retention/sweep.h"
#include "testing/temp_dir.h"
#include "testing/platform_skips.h"

namespace sv::core::retention {
namespace {

using settings::RetentionCategory;
using settings::RetentionUnit;

// A stored item as the tests need it; times are minutes before now.
struct Row {
  // Also stored as the content hash, and as the content when that is left empty.
  std::string id;
  std::string kind = "text";
  std::optional<std::string> sub_kind;
  std::int64_t size = 10;
  std::optional<std::string> app;
  bool sensitive = false;
  int used_minutes_ago = 0;
  // With the default, creation and last use are the same instant, which is what the unused-only
  // rule looks for.
  int created_minutes_ago = -1;  // -1: same as the last use
  bool pinned = false;
  bool favorite = false;
  bool grouped = false;
  std::optional<std::string> note;
  std::string content;  // the image file name for images
};

class RetentionDb : public ::testing::Test {
 protected:
  // Item rows with an app or the grouped flag refer to the two apps and the group 'g' added here.
  RetentionDb() : db_(db::test_support::migrated_item_connection(temp_ / "clipboard.db")) {
    db_->exec(
        "INSERT INTO clipboard_apps (id, name, platform, created_at, updated_at) VALUES"
        " ('app.a', 'A', 'linux', 'x', 'x'), ('app.b', 'B', 'linux', 'x', 'x')");
    db_->exec(
        "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES"
        " ('g', 'G', 'star', 'x', 'x')");
  }

  void insert(const Row& row) {
    // Read anew for every row, so two rows with the same minutes can still differ by the time
    // between their inserts.
    const time::UtcTime now = time::now_utc();
    const auto used = now - std::chrono::minutes(row.used_minutes_ago);
    const auto created =
        row.created_minutes_ago < 0 ? used : now - std::chrono::minutes(row.created_minutes_ago);
    // The values are bound one by one, so their order must follow this column list. The last two
    // columns, updated_at and last_used_at, both get the time of last use.
    db::SqlText sql(
        "INSERT INTO clipboard_items (id, kind, sub_kind, group_id, source_app_id, content,"
        " content_hash, size, is_favorite, is_pinned, is_sensitive, platform, note, created_at,"
        " updated_at, last_used_at) VALUES (");
    sql.bind(row.id);
    sql.add(", ");
    sql.bind(row.kind);
    sql.add(", ");
    sql.bind(row.sub_kind);
    sql.add(", ");
    // Grouped rows go into the one seeded group; the others get a null group_id.
    sql.bind(row.grouped ? std::optional<std::string>("g") : std::nullopt);
    sql.add(", ");
    sql.bind(row.app);
    sql.add(", ");
    // A row without content stores its id, so an image row 'img' names an image file 'img'.
    sql.bind(row.content.empty() ? row.id : row.content);
    sql.add(", ");
    sql.bind(row.id);
    sql.add(", ");
    sql.bind(row.size);
    sql.add(", ");
    sql.bind(row.favorite);
    sql.add(", ");
    sql.bind(row.pinned);
    sql.add(", ");
    sql.bind(row.sensitive);
    sql.add(", 'linux', ");
    sql.bind(row.note);
    sql.add(", ");
    sql.bind(created);
    sql.add(", ");
    sql.bind(used);
    sql.add(", ");
    sql.bind(used);
    sql.add(")");
    sql.prepare(*db_).exec();
  }

  // The ids still stored, as a set, so that comparisons do not depend on row order.
  std::set<std::string> ids() {
    std::set<std::string> out;
    SQLite::Statement statement(*db_, "SELECT id FROM clipboard_items");
    while (statement.executeStep()) out.insert(statement.getColumn(0).getString());
    return out;
  }

  // Declared before db_ because the database path is built from it. Destruction runs in reverse,
  // so the database closes before the folder is deleted.
  sv::testing::TempDir temp_;
  std::unique_ptr<SQLite::Database> db_;
};

// A rule with no filters set; it matches every item until the test narrows it.
settings::RetentionRule rule(settings::Retention keep) {
  settings::RetentionRule r;
  r.id = "r";
  r.keep = keep;
  return r;
}

constexpr settings::Retention kHour{1, RetentionUnit::Hours};
constexpr settings::Retention kForever{0, RetentionUnit::Forever};

// Items two hours old unless said otherwise; one rule that keeps an hour.
struct RuleCase {
  // Shown through SCOPED_TRACE when a case fails.
  const char* name;
  settings::RetentionRule rule;
  std::vector<Row> rows;
  std::set<std::string> kept;
};

TEST_F(RetentionDb, RuleTableDecidesWhichOldPlainItemsGo) {
  // Starts from the one-hour rule and applies a single change, so each case shows just the filter
  // it tests.
  auto with = [](auto change) {
    settings::RetentionRule r = rule(kHour);
    change(r);
    return r;
  };
  // Apart from the protected-items case, all rows were last used 120 minutes ago, past the
  // one-hour cutoff, so whether a row stays depends on the rule's filter alone. The size case sits
  // on the boundary: 1 KB is 1024 bytes, so 1024 stays and 1025 goes. In the unused-only case a
  // row created 300 minutes ago and used 120 minutes ago counts as used and stays. Among the
  // protected items a note must have text: the row with an empty note is deleted.
  const std::vector<RuleCase> cases = {
      {"by kind: html only",
       with([](auto& r) { r.categories = {RetentionCategory::Html}; }),
       {{.id = "html", .sub_kind = "html", .used_minutes_ago = 120},
        {.id = "plain", .used_minutes_ago = 120}},
       {"plain"}},
      {"image category never takes file lists",
       with([](auto& r) { r.categories = {RetentionCategory::Image}; }),
       {{.id = "img", .kind = "image", .used_minutes_ago = 120},
        {.id = "files", .kind = "files", .used_minutes_ago = 120}},
       {"files"}},
      {"no categories takes file lists too",
       rule(kHour),
       {{.id = "files", .kind = "files", .used_minutes_ago = 120}},
       {}},
      {"by source app",
       with([](auto& r) { r.source_app_ids = {"app.a"}; }),
       {{.id = "a", .app = "app.a", .used_minutes_ago = 120},
        {.id = "b", .app = "app.b", .used_minutes_ago = 120},
        {.id = "none", .used_minutes_ago = 120}},
       {"b", "none"}},
      {"size must exceed the minimum",
       with([](auto& r) { r.min_size_kb = 1; }),
       {{.id = "exact", .size = 1024, .used_minutes_ago = 120},
        {.id = "bigger", .size = 1025, .used_minutes_ago = 120}},
       {"exact"}},
      {"sensitive only",
       with([](auto& r) { r.sensitive_only = true; }),
       {{.id = "secret", .sensitive = true, .used_minutes_ago = 120},
        {.id = "open", .used_minutes_ago = 120}},
       {"open"}},
      {"unused only",
       with([](auto& r) { r.unused_only = true; }),
       {{.id = "unused", .used_minutes_ago = 120},
        {.id = "used", .used_minutes_ago = 120, .created_minutes_ago = 300}},
       {"used"}},
      {"protected items survive",
       rule(kHour),
       {{.id = "pinned", .used_minutes_ago = 999, .pinned = true},
        {.id = "favorite", .used_minutes_ago = 999, .favorite = true},
        {.id = "grouped", .used_minutes_ago = 999, .grouped = true},
        {.id = "noted", .used_minutes_ago = 999, .note = "keep"},
        {.id = "empty note", .used_minutes_ago = 999, .note = ""},
        {.id = "recent", .used_minutes_ago = 10}},
       {"pinned", "favorite", "grouped", "noted", "recent"}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so each starts from an empty table.
    db_->exec("DELETE FROM clipboard_items");
    for (const Row& row : c.rows) insert(row);
    settings::History history;  // global retention: forever
    history.rules = {c.rule};
    auto deleted = db_delete_expired_items(*db_, collect_retention_rules(history, time::now_utc()));
    ASSERT_TRUE(deleted) << deleted.error().full();
    EXPECT_EQ(ids(), c.kept);
    // The summary must agree with the table: in the protected-items case 6 rows less 5 kept gives
    // 1.
    EXPECT_EQ(deleted->count, c.rows.size() - c.kept.size());
  }
}

TEST_F(RetentionDb, FirstMatchingRuleDecidesAndNoCutoffTouchesNothing) {
  insert({.id = "html", .sub_kind = "html", .used_minutes_ago = 120});
  insert({.id = "plain", .used_minutes_ago = 120});
  settings::History history;
  // Comes first and keeps html forever, so 'html' stays although the last rule would delete it
  // after an hour.
  auto keep_html = rule(kForever);
  keep_html.categories = {RetentionCategory::Html};
  auto disabled = rule(kHour);
  disabled.enabled = false;
  history.rules = {keep_html, disabled, rule(kHour)};
  const RetentionPlan plan = collect_retention_rules(history, time::now_utc());
  // Three rules go in and the disabled one is left out of the plan.
  EXPECT_EQ(plan.rules.size(), 2u);
  ASSERT_TRUE(db_delete_expired_items(*db_, plan));
  EXPECT_EQ(ids(), (std::set<std::string>{"html"}));

  // With no rules and the default retention there is no cutoff, and the remaining old row is left
  // alone.
  settings::History keep_all;
  auto nothing = db_delete_expired_items(*db_, collect_retention_rules(keep_all, time::now_utc()));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->count, 0u);
  EXPECT_EQ(ids(), (std::set<std::string>{"html"}));
}

TEST_F(RetentionDb, MaxCountKeepsTheNewestPlainItems) {
  // Pinned rows neither go nor use up places: both stay on top of the 3 plain items allowed,
  // although they are older than all the plain ones.
  insert({.id = "p1", .used_minutes_ago = 50, .pinned = true});
  insert({.id = "p2", .used_minutes_ago = 60, .pinned = true});
  insert({.id = "new", .used_minutes_ago = 1});
  insert({.id = "mid", .used_minutes_ago = 2});
  // Both rows were last used 3 minutes ago and compete for the third place; the one created 4
  // minutes ago wins over the one created 30 minutes ago.
  insert({.id = "old-capture", .used_minutes_ago = 3, .created_minutes_ago = 30});
  insert({.id = "new-capture", .used_minutes_ago = 3, .created_minutes_ago = 4});
  insert({.id = "oldest", .used_minutes_ago = 40});
  auto deleted = db_delete_items_over_max_count(*db_, 3);
  ASSERT_TRUE(deleted) << deleted.error().full();
  EXPECT_EQ(ids(), (std::set<std::string>{"p1", "p2", "new", "mid", "new-capture"}));
  // A maximum of 0 means no limit, not an empty history.
  EXPECT_EQ(db_delete_items_over_max_count(*db_, 0)->count, 0u);
}

TEST_F(RetentionDb, StorageDeleteSparesItemsProtectedAfterListing) {
  insert({.id = "a"});
  insert({.id = "b"});
  // Stands for a change between listing the candidates and deleting them. The delete checks
  // protection itself, so 'a' stays although its id is in the list.
  db_->exec("UPDATE clipboard_items SET is_favorite = 1 WHERE id = 'a'");
  auto deleted = db_delete_plain_items_by_ids(*db_, {"a", "b"});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(ids(), (std::set<std::string>{"a"}));
}

TEST_F(RetentionDb, PreviewCountsPerRuleAndChangesNothing) {
  insert({.id = "html-old", .sub_kind = "html", .used_minutes_ago = 120});
  insert({.id = "html-new", .sub_kind = "html", .used_minutes_ago = 1});
  insert({.id = "plain-old", .used_minutes_ago = 120});
  insert({.id = "pinned", .used_minutes_ago = 120, .pinned = true});
  settings::History proposed;
  proposed.retention = kHour;
  auto html = rule(kHour);
  html.id = "html";
  html.categories = {RetentionCategory::Html};
  auto images = rule(kHour);
  images.id = "images";
  images.categories = {RetentionCategory::Image};
  proposed.rules = {html, images};
  // Default paths will do, since images_dir is given separately and holds no files here.
  const CleanupPlace place{{}, temp_ / "images"};
  auto preview = cleanup_preview(*db_, place, proposed);
  ASSERT_TRUE(preview) << preview.error().full();
  ASSERT_EQ(preview->rules.size(), 2u);
  // The first number counts the matching items, the second those past the cutoff: html-old and
  // html-new match, and only html-old is expired.
  EXPECT_EQ(preview->rules[0].count, (RuleCount{2, 1}));
  EXPECT_EQ(preview->rules[1].count, (RuleCount{0, 0}));
  // Only plain-old falls through to the global retention. The pinned row is not counted here but
  // under the protected items.
  EXPECT_EQ(preview->unmatched, (RuleCount{1, 1}));
  EXPECT_EQ(preview->protected_items, 1u);
  // html-old under its rule and plain-old under the global retention.
  EXPECT_EQ(preview->would_remove.expired, 2u);
  // All four rows are still there, so the preview deleted nothing.
  EXPECT_EQ(ids().size(), 4u);
}

// The preview reads what a run deletes: an item both expired and beyond the
// maximum count is counted once, by the expiry, as the run removes it.
TEST_F(RetentionDb, PreviewPredictsTheRunThatFollows) {
  // Ages run 10, 40, 70 and so on up to 220 minutes, so only items 0 and 1 are within the hour.
  for (int minute = 0; minute < 8; ++minute) {
    insert(
        {.id = "item-" + std::to_string(minute), .size = 10, .used_minutes_ago = minute * 30 + 10});
  }
  insert({.id = "pinned-old", .used_minutes_ago = 600, .pinned = true});
  settings::History history;
  history.retention = kHour;  // items 2 to 7 are expired
  history.max_count = 1;      // of the rest, item 1 is over
  const CleanupPlace place{{}, temp_ / "images"};

  auto preview = cleanup_preview(*db_, place, history);
  ASSERT_TRUE(preview) << preview.error().full();
  // Eight items and the pinned one: the preview must leave the table as it was, or the run below
  // would have less to remove.
  EXPECT_EQ(ids().size(), 9u);
  // With due off the storage pass is skipped, so the comparison covers expiry and count only.
  auto run = run_cleanup_body(*db_, place, history, {.count_check = true, .due = false});
  ASSERT_TRUE(run) << run.error().full();

  EXPECT_EQ(preview->would_remove.expired, 6u);
  EXPECT_EQ(preview->would_remove.over_count, 1u);
  EXPECT_EQ(preview->would_remove.expired, run->report.expired);
  EXPECT_EQ(preview->would_remove.over_count, run->report.over_count);
  EXPECT_EQ(preview->would_remove.removed, run->report.removed);
  // Seven items of 10 bytes each, 70 on both sides.
  EXPECT_EQ(preview->would_remove.freed_bytes, run->report.freed_bytes);
  EXPECT_EQ(ids(), (std::set<std::string>{"item-0", "pinned-old"}));
}

TEST_F(RetentionDb, CleanupRunRemovesOnlyFilesNoItemStillUses) {
  const std::filesystem::path images = temp_ / "resources" / "clipboard-images";
  const std::string shared = std::string(64, 'a') + ".png";
  const std::string alone = std::string(64, 'b') + ".png";
  // Five bytes in each of the three files, so the freed total shows which were removed.
  sv::testing::write_file(clipboard::origin_image_path(images, shared), "png-a");
  sv::testing::write_file(clipboard::origin_image_path(images, alone), "png-b");
  sv::testing::write_file(clipboard::thumbnail_image_path(images, alone), "thumb");
  // Shares its file with the pinned row below. This row expires, but the file has to stay for the
  // other one.
  insert({.id = "old-shared", .kind = "image", .used_minutes_ago = 120, .content = shared});
  insert({.id = "pinned-shared",
          .kind = "image",
          .used_minutes_ago = 120,
          .pinned = true,
          .content = shared});
  insert({.id = "old-alone", .kind = "image", .used_minutes_ago = 120, .content = alone});
  insert({.id = "old-text", .size = 7, .used_minutes_ago = 120});

  settings::History history;
  history.retention = kHour;
  const CleanupPlace place{{}, images};
  auto run = run_cleanup_body(*db_, place, history, {.count_check = true, .due = false});
  ASSERT_TRUE(run) << run.error().full();
  EXPECT_EQ(run->report.expired, 3u);
  EXPECT_EQ(run->report.removed, 3u);
  // The image rows carry the default size of 10, which is not counted; only the bytes of their
  // removed files are. The shared file adds nothing because it stays.
  EXPECT_EQ(run->report.freed_bytes, 7u + 5u + 5u);  // text size + origin + thumbnail
  // The storage result stays unset when the pass is not due.
  EXPECT_FALSE(run->storage);
  EXPECT_TRUE(std::filesystem::exists(clipboard::origin_image_path(images, shared)));
  EXPECT_FALSE(std::filesystem::exists(clipboard::origin_image_path(images, alone)));
  EXPECT_FALSE(std::filesystem::exists(clipboard::thumbnail_image_path(images, alone)));
  EXPECT_EQ(ids(), (std::set<std::string>{"pinned-shared"}));
}

TEST_F(RetentionDb, PausedRunDeletesNothingByRules) {
  insert({.id = "old", .used_minutes_ago = 120});
  settings::History history;
  history.retention = kHour;
  // The item is past the one-hour retention and the count check is on, so only the paused flag
  // keeps it.
  auto run = run_cleanup_body(*db_, {{}, temp_ / "images"}, history,
                              {.count_check = true, .due = false, .paused = true});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->report.removed, 0u);
  EXPECT_EQ(ids().size(), 1u);
}

TEST_F(RetentionDb, ClearsKeepWhatTheirFlagsProtect) {
  // Each flag lets the clear take that kind of protected item as well. An item that is both pinned
  // and favorite needs both flags: with pinned alone, 'pin' goes but 'both' stays.
  struct Case {
    bool favorites, pinned;
    std::set<std::string> kept;
  };
  for (const Case& c : {Case{false, false, {"fav", "pin", "both"}},
                        Case{false, true, {"fav", "both"}}, Case{true, true, {}}}) {
    db_->exec("DELETE FROM clipboard_items");
    insert({.id = "plain"});
    insert({.id = "fav", .favorite = true});
    insert({.id = "pin", .pinned = true});
    insert({.id = "both", .pinned = true, .favorite = true});
    ASSERT_TRUE(db_clear_items(*db_, c.favorites, c.pinned));
    EXPECT_EQ(ids(), c.kept) << c.favorites << c.pinned;
  }
}

TEST_F(RetentionDb, ScopedClearsTouchOnlyTheirScope) {
  insert({.id = "img", .kind = "image"});
  insert({.id = "img-fav", .kind = "image", .favorite = true});
  insert({.id = "a", .app = "app.a"});
  insert({.id = "none"});
  // An empty list of apps selects nothing; it must not be read as all apps.
  auto nothing = db_clear_items_in_scope(*db_, clear_scope::SourceApps{});
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->count, 0u);
  auto images = db_clear_items_in_scope(*db_, clear_scope::Category{ContentCategory::Image});
  ASSERT_TRUE(images);
  // Only 'img' goes, as the favorite is protected. Its content defaulted to its id, which is why
  // that is the file name reported.
  EXPECT_EQ(images->image_files, std::vector<std::string>{"img"});
  // Takes 'none' only: 'img-fav' has no source app either, but is a favorite, and 'a' has an app.
  ASSERT_TRUE(db_clear_items_in_scope(*db_, clear_scope::NoSourceApp{}));
  EXPECT_EQ(ids(), (std::set<std::string>{"img-fav", "a"}));
  // Deleting a single item by id ignores protection, unlike the clears above.
  ASSERT_TRUE(db_delete_item(*db_, "img-fav"));
  // An id that does not exist is no error.
  ASSERT_TRUE(db_delete_item(*db_, "gone"));
  EXPECT_EQ(ids(), (std::set<std::string>{"a"}));
}

TEST_F(RetentionDb, SweepKeepsEveryReferencedFile) {
  SV_SKIP_WITHOUT_SYMLINKS();
  const std::filesystem::path resources = temp_ / "resources";
  const std::filesystem::path images = resources / "clipboard-images";
  const std::string kept = std::string(64, 'c') + ".png";
  const std::string dead = std::string(64, 'd') + ".png";
  insert({.id = "img", .kind = "image", .content = kept});
  // An app icon and a file type icon are kept through their own tables, not through clipboard
  // items.
  db_->exec("UPDATE clipboard_apps SET icon_file = 'a.png' WHERE id = 'app.a'");
  db_->exec(
      "INSERT INTO file_type_icons (cache_key, platform, icon_file, created_at, updated_at)"
      " VALUES ('.txt', 'linux', 'txt.png', 'x', 'x')");
  // One file for each kind of reference: the original image, its thumbnail, an app icon and a file
  // type icon.
  for (const auto& file :
       {clipboard::origin_image_path(images, kept), clipboard::thumbnail_image_path(images, kept),
        resources / "app-icons" / "a.png", resources / "file-icons" / "txt.png"}) {
    sv::testing::write_file(file, "kept");
  }
  sv::testing::write_file(clipboard::origin_image_path(images, dead), "dead!");
  sv::testing::write_file(images / "file-thumbnails" / "x.png", "ft");
  sv::testing::write_file(resources / "app-icons" / "old.png", "old");
  // A link out of a swept folder is never followed.
  sv::testing::write_file(temp_ / "outside" / "precious.png", "keep me");
  std::filesystem::create_directory_symlink(temp_ / "outside", resources / "file-icons" / "link");

  // With false the sweep only counts, so the real sweep that follows must find the same files and
  // give an equal result.
  auto dry = sweep_unreferenced_files(*db_, resources, false);
  ASSERT_TRUE(dry) << dry.error().full();
  EXPECT_EQ(dry->files, 4u);  // dead, file thumbnail, old icon, the link itself
  auto swept = sweep_unreferenced_files(*db_, resources, true);
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, *dry);
  EXPECT_TRUE(std::filesystem::exists(clipboard::origin_image_path(images, kept)));
  EXPECT_TRUE(std::filesystem::exists(clipboard::thumbnail_image_path(images, kept)));
  EXPECT_TRUE(std::filesystem::exists(resources / "app-icons" / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(resources / "file-icons" / "txt.png"));
  // The link counts as one swept entry, while the file behind it stays.
  EXPECT_TRUE(std::filesystem::exists(temp_ / "outside" / "precious.png"));
  EXPECT_FALSE(std::filesystem::exists(clipboard::origin_image_path(images, dead)));
  // The folder itself goes too, not just the thumbnail in it.
  EXPECT_FALSE(std::filesystem::exists(images / "file-thumbnails"));
}

TEST(FileLists, MissingOnlyWhenEveryPathIsGone) {
  sv::testing::TempDir temp;
  sv::testing::write_file(temp / "there.txt", "x");
  // Paths are separated by line breaks, and one that still exists is enough for the list not to be
  // missing.
  EXPECT_FALSE(file_list_is_missing(core::fs::path_utf8(temp / "gone") + "\n" +
                                    core::fs::path_utf8(temp / "there.txt")));
  // Blank lines are not taken as paths, so the trailing breaks change nothing.
  EXPECT_TRUE(file_list_is_missing(core::fs::path_utf8(temp / "gone") + "\n\n"));
  // A list without any path counts as missing, as there is no path left that exists.
  EXPECT_TRUE(file_list_is_missing(""));
}

}  // namespace
}  // namespace sv::core::retention
