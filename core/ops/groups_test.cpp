/*
 * Runs the group operations against a started core and checks both the stored result and the exact
 * sequence of events. The recorded events are cleared between stages, so each expectation covers
 * only the calls since the last clear.
 */
#include "core/ops/groups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/root/root_test_support.h"

namespace sv::core::ops {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GroupOps : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }
};

TEST_F(GroupOps, ChangesAreAnnouncedFailuresAreNot) {
  auto work = run(ops_create_group_task(root(), {"Work", "", false}));
  ASSERT_TRUE(work.has_value()) << work.error().full();
  auto home = run(ops_create_group_task(root(), {"Home", "", false}));
  ASSERT_TRUE(home.has_value());
  ASSERT_TRUE(run(ops_update_group_task(root(), work->id, {"Office", "", true})));
  // Home is listed first and is the only visible id, so the list read below starts with Home and
  // shows Office as hidden.
  ASSERT_TRUE(run(ops_update_groups_layout_task(root(), {home->id, work->id}, {home->id})));
  EXPECT_THAT(events_->names(),
              ElementsAre("GroupsUpdated", "GroupsUpdated", "GroupsUpdated", "GroupsUpdated"));

  events_->clear();
  // A name of blanks only is refused. The list read afterwards still has two groups, so the
  // refusal left no row.
  EXPECT_FALSE(run(ops_create_group_task(root(), {"  ", "", false})).has_value());
  EXPECT_THAT(events_->names(), IsEmpty());

  auto groups = run(ops_list_groups_task(root()));
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].name, "Home");
  EXPECT_EQ((*groups)[1].name, "Office");
  EXPECT_TRUE((*groups)[1].is_hidden);
}

TEST_F(GroupOps, DeletingAGroupDropsTheRulesThatPointedAtIt) {
  auto doomed = run(ops_create_group_task(root(), {"Doomed", "", false}));
  auto kept = run(ops_create_group_task(root(), {"Kept", "", false}));
  ASSERT_TRUE(doomed && kept);
  patch_settings(R"({"clipboard": {"autoGroupRules": [
      {"id": "a", "enabled": true, "groupId": ")" +
                 doomed->id + R"(", "appIds": ["/x"]},
      {"id": "b", "enabled": true, "groupId": ")" +
                 kept->id + R"(", "appIds": ["/y"]}]}})");
  const auto item = insert_text("in the group");
  // Assigns the group by plain SQL, to every item in the table, which here is just the one
  // inserted above.
  execute("UPDATE clipboard_items SET group_id = '" + doomed->id + "'");
  events_->clear();

  ASSERT_TRUE(run(ops_delete_group_task(root(), doomed->id)));
  EXPECT_THAT(events_->names(), ElementsAre("GroupsUpdated", "SettingsUpdated"));
  const auto rules = settings_snapshot(core()).clipboard.auto_group_rules;
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].id, "b");
  EXPECT_EQ(find(item.id)->group_id, std::nullopt);

  events_->clear();
  ASSERT_TRUE(run(ops_delete_group_task(root(), kept->id)));
  ASSERT_TRUE(run(ops_delete_group_task(root(), "no-such-group")));
  // Deleting the second group drops rule b and gives two events. The unknown id also succeeds, but
  // no rule names it, so it adds GroupsUpdated alone.
  EXPECT_THAT(events_->names(), ElementsAre("GroupsUpdated", "SettingsUpdated", "GroupsUpdated"));
}

}  // namespace
}  // namespace sv::core::ops
