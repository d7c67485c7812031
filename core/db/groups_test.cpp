/*
 * Runs the name and icon checks on plain strings, then the table functions on a real SQLite file,
 * and last the settings patch that follows a deletion. The database cases share a fixture whose
 * helpers go through the public functions: db_create_group writes the groups and db_list_groups
 * reads them back. Raw SQL serves where those cannot reach: a trigger or a dropped table forces
 * failures, and a query looks at the item a deleted group leaves behind.
 */
#include "core/db/groups.h"

#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/item_writes.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

constexpr std::string_view kPlainSvg =
    "<svg viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\"/></svg>";

// An SVG of exactly `bytes` bytes.
std::string svg_of_size(std::size_t bytes) {
  const std::string head = "<svg><path d=\"";
  const std::string tail = "\"/></svg>";
  // The subtraction is unsigned, so `bytes` must be at least 23, the 14 bytes of the head and 9 of
  // the tail; less would wrap to a huge count. At the limit of 262144 bytes the path gets 262121
  // letters.
  return head + std::string(bytes - head.size() - tail.size(), 'M') + tail;
}

std::string outcome(const Result<std::string>& result) {
  return result ? "ok: " + *result : "error: " + result.error().full();
}

TEST(GroupChecks, NamesAreTrimmedAndAtMostThirtyTwoCharacters) {
  // Thirty-two characters of three UTF-8 bytes each make 96 bytes, so a limit counted in bytes
  // would refuse this name. One more character must tip it over.
  const std::string chinese32 = [] {
    std::string name;
    for (int i = 0; i < 32; ++i) name += "组";
    return name;
  }();
  // U+3000, the ideographic space, lies outside ASCII, and trimming must take it off too. Blank
  // names are trimmed first and then refused as empty.
  const std::pair<std::string, std::string> cases[] = {
      {"  Work \u3000", "ok: Work"},
      {chinese32, "ok: " + chinese32},
      {chinese32 + "组", "error: 分组名称不能超过 32 个字符"},
      {" \t ", "error: 分组名称不能为空"},
      {"", "error: 分组名称不能为空"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(outcome(validate_group_name(name)), expected) << name;
  }
}

TEST(GroupChecks, IconsAreNamesOrCheckedSvgs) {
  const std::string at_limit = svg_of_size(kMaxGroupIconBytes);
  // The size limit holds for SVGs and names alike, each tried at one byte over. Upper-case SCRIPT
  // shows that the script check ignores case, and the unclosed rect that broken markup is refused.
  const std::pair<std::string, std::string> cases[] = {
      {"", "ok: i-lets-icons:folder"},
      {"  \n", "ok: i-lets-icons:folder"},
      {" i-mdi:star ", "ok: i-mdi:star"},
      {"i-mdi:star <script>", "ok: i-mdi:star <script>"},  // a name, not an SVG
      {"  " + std::string(kPlainSvg) + "\n", "ok: " + std::string(kPlainSvg)},
      {at_limit, "ok: " + at_limit},
      {svg_of_size(kMaxGroupIconBytes + 1), "error: SVG 图标不能超过 256 KB"},
      {std::string(kMaxGroupIconBytes + 1, 'i'), "error: SVG 图标不能超过 256 KB"},
      {"<svg><SCRIPT>alert(1)</SCRIPT></svg>", "error: SVG 图标不能包含脚本或 foreignObject"},
      {"<svg><foreignObject/></svg>", "error: SVG 图标不能包含脚本或 foreignObject"},
      {"<svg><image href=\"https://x/y.png\"/></svg>", "error: SVG 图标只能包含基本的矢量图形"},
      {"<svg><rect></svg>", "error: 请选择有效的 SVG 图标"},
  };
  for (const auto& [icon, expected] : cases) {
    EXPECT_EQ(outcome(validate_group_icon(icon)), expected) << icon.substr(0, 80);
  }
}

TEST(GroupChecks, PickedSvgFilesGoThroughTheSameCheck) {
  EXPECT_TRUE(validate_svg_icon_text(std::string("\n  ") + std::string(kPlainSvg)).has_value());
  // After leading white space the text must start with "<svg" in lower case, which rules out an
  // XML declaration and an upper-case root. An event attribute is refused as more than plain
  // drawing, not as a script.
  const std::pair<std::string, std::string> refused[] = {
      {"<?xml version=\"1.0\"?><svg/>", "请选择有效的 SVG 图标"},
      {"<SVG/>", "请选择有效的 SVG 图标"},
      {"<svg><script/></svg>", "SVG 图标不能包含脚本或 foreignObject"},
      {"<svg onclick=\"x()\"/>", "SVG 图标只能包含基本的矢量图形"},
  };
  for (const auto& [svg, message] : refused) {
    auto checked = validate_svg_icon_text(svg);
    ASSERT_FALSE(checked.has_value()) << svg;
    EXPECT_EQ(checked.error().full(), message) << svg;
  }
}

class Groups : public ::testing::Test {
 protected:
  void SetUp() override { db_ = test_support::migrated_item_connection(dir_ / "clipboard.db"); }

  ClipboardGroupRow create(std::string name, bool hidden = false) {
    // The empty icon gives the group the default one. After a failure the test goes on with an
    // empty row.
    auto row = db_create_group(*db_, GroupInput{std::move(name), "", hidden});
    EXPECT_TRUE(row.has_value()) << row.error().full();
    return row.value_or(ClipboardGroupRow{});
  }

  // "name:order:hidden" of every group in list order.
  std::vector<std::string> layout() {
    std::vector<std::string> out;
    const auto rows = db_list_groups(*db_).value();
    for (const auto& row : rows) {
      out.push_back(row.name + ":" + std::to_string(row.sort_order) + ":" +
                    (row.is_hidden ? "hidden" : "shown"));
    }
    return out;
  }

  // Members are destroyed in reverse order, so with dir_ standing before db_ the connection closes
  // before the folder object goes.
  sv::testing::TempDir dir_;
  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(Groups, NewGroupsGoToTheEndOfTheBar) {
  const auto work = create(" Work ");
  EXPECT_EQ(work.name, "Work");
  EXPECT_EQ(work.icon, kDefaultGroupIcon);
  EXPECT_EQ(work.sort_order, 0);
  // In UUID text with hyphens the version digit follows 8 + 1 + 4 + 1 characters, at index 14; 4
  // marks a random id.
  EXPECT_EQ(work.id.size(), 36u);
  EXPECT_EQ(work.id[14], '4');
  EXPECT_EQ(work.created_at, work.updated_at);
  const auto home = create("Home", true);
  EXPECT_EQ(home.sort_order, 1);
  EXPECT_NE(home.id, work.id);
  EXPECT_EQ(db_list_groups(*db_).value(), (std::vector<ClipboardGroupRow>{work, home}));

  auto refused = db_create_group(*db_, GroupInput{"Icons", "<svg><script/></svg>", false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().full(), "SVG 图标不能包含脚本或 foreignObject");
  EXPECT_EQ(layout().size(), 2u);
}

TEST_F(Groups, UpdatesChangeNameIconAndVisibilityButNotTheOrder) {
  const auto work = create("Work");
  create("Home");
  ASSERT_TRUE(db_update_group(*db_, work.id, GroupInput{" Office ", std::string(kPlainSvg), true})
                  .has_value());
  const auto rows = db_list_groups(*db_).value();
  EXPECT_EQ(rows[0].name, "Office");
  EXPECT_EQ(rows[0].icon, kPlainSvg);
  EXPECT_TRUE(rows[0].is_hidden);
  EXPECT_EQ(rows[0].sort_order, 0);
  EXPECT_EQ(rows[0].created_at, work.created_at);

  EXPECT_TRUE(db_update_group(*db_, "no such id", GroupInput{"X", "", false}).has_value());
  auto refused = db_update_group(*db_, work.id, GroupInput{"", "", false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().full(), "分组名称不能为空");
  EXPECT_EQ(db_list_groups(*db_).value()[0].name, "Office");
}

TEST_F(Groups, DeletingAGroupLeavesItsItemsUngrouped) {
  const auto work = create("Work");
  auto item = test_support::text_item("item", "text", 0);
  item.group_id = work.id;
  ASSERT_TRUE(db_insert_clipboard_item(*db_, item).has_value());
  ASSERT_TRUE(db_delete_group(*db_, work.id).has_value());
  EXPECT_TRUE(layout().empty());
  // The query has a row to read only while the item still exists, so this also shows that the item
  // was not deleted along with its group.
  EXPECT_TRUE(db_->execAndGet("SELECT group_id IS NULL FROM clipboard_items").getInt());
}

TEST_F(Groups, TheLayoutOrdersAndHidesTheListedGroups) {
  const auto a = create("A");
  const auto b = create("B");
  const auto c = create("C");
  const auto d = create("D", true);
  // C, A and B get 0, 1 and 2, and only A is named visible. D is in neither list and keeps order 3
  // and its hidden flag.
  ASSERT_TRUE(db_update_groups_layout(*db_, {c.id, a.id, b.id}, {a.id}).has_value());
  EXPECT_EQ(layout(),
            (std::vector<std::string>{"C:0:hidden", "A:1:shown", "B:2:hidden", "D:3:hidden"}));
  // An empty visible list hides the listed D and C but leaves A, which is unlisted, shown. D gets
  // 0 and C gets 1, the order A already has.
  ASSERT_TRUE(db_update_groups_layout(*db_, {d.id, c.id}, {}).has_value());
  // Unlisted groups keep theirs; equal orders show the older group first.
  EXPECT_EQ(layout(),
            (std::vector<std::string>{"D:0:hidden", "A:1:shown", "C:1:hidden", "B:2:hidden"}));
}

// A row that fails midway leaves the whole stored layout as it was, not
// the rows before it rewritten.
TEST_F(Groups, ALayoutThatFailsAtTheSecondRowKeepsTheOldLayout) {
  const auto a = create("A");
  const auto b = create("B");
  const auto c = create("C");
  const std::vector<std::string> before = layout();
  // C comes first and is updated before the trigger stops B, so there is a change to undo.
  // RAISE(ABORT) takes back just its own statement and leaves the transaction open; the old layout
  // returns only by a rollback of the whole.
  db_->exec("CREATE TRIGGER refuse_b BEFORE UPDATE ON clipboard_groups WHEN NEW.id = '" + b.id +
            "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto failed = db_update_groups_layout(*db_, {c.id, b.id, a.id}, {b.id});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "failed to update clipboard group layout");
  EXPECT_EQ(layout(), before);
  // The connection is usable afterwards: no transaction was left open.
  db_->exec("DROP TRIGGER refuse_b");
  ASSERT_TRUE(db_update_groups_layout(*db_, {c.id, b.id, a.id}, {b.id}).has_value());
  EXPECT_EQ(layout(), (std::vector<std::string>{"C:0:hidden", "B:1:shown", "A:2:hidden"}));
}

TEST_F(Groups, OperationsNameTheirFailures) {
  // The names below are valid, or the input check would refuse them before the table is touched.
  // Creation already fails while reading the highest sort order, so its message is not about the
  // insert.
  db_->exec("DROP TABLE clipboard_groups");
  EXPECT_EQ(db_list_groups(*db_).error().message(), "failed to list clipboard groups");
  EXPECT_EQ(db_create_group(*db_, GroupInput{"A", "", false}).error().message(),
            "failed to read max clipboard group sort order");
  EXPECT_EQ(db_update_group(*db_, "x", GroupInput{"A", "", false}).error().message(),
            "failed to update clipboard group");
  EXPECT_EQ(db_delete_group(*db_, "x").error().message(), "failed to delete clipboard group");
  EXPECT_EQ(db_update_groups_layout(*db_, {"x"}, {}).error().message(),
            "failed to update clipboard group layout");
}

TEST(GroupDeletion, DropsTheAutoGroupRulesOfTheGroupOnly) {
  settings::Settings settings = settings::settings_default();
  // r1 and r3 name the deleted group. r2 must survive although it is disabled, and r3 must go
  // although it lists no apps.
  settings.clipboard.auto_group_rules = {
      {.id = "r1", .enabled = true, .group_id = "gone", .app_ids = {"a"}},
      {.id = "r2", .enabled = false, .group_id = "kept", .app_ids = {"b", "c"}},
      {.id = "r3", .enabled = true, .group_id = "gone", .app_ids = {}},
      {.id = "r4", .enabled = true, .group_id = "other", .app_ids = {"d"}},
  };
  const auto patch = group_deletion_settings_patch(settings, "gone");
  ASSERT_TRUE(patch.has_value());
  EXPECT_EQ(patch->dump(), R"({"clipboard":{"autoGroupRules":[)"
                           R"({"id":"r2","enabled":false,"groupId":"kept","appIds":["b","c"]},)"
                           R"({"id":"r4","enabled":true,"groupId":"other","appIds":["d"]}]}})");
  EXPECT_EQ(group_deletion_settings_patch(settings, "unused"), std::nullopt);
}

}  // namespace
}  // namespace sv::core::db
