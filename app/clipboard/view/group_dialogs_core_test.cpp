// The group dialogs against a running core: a layout that the store refuses
// at its second row leaves the stored order and visibility whole and is
// reported, and the rule editor's new group is created in the store and
// handed back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "app/clipboard/source/core_source.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/group_dialogs.h"
#include "app/clipboard/model/qt_text.h"
#include "core/ops/groups.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"
#include "ui/modal_layer.h"
#include "ui/overlay.h"
#include "ui/text_input.h"

namespace sv::app::clipboard {
namespace {

// Runs the group manager and the rule editor's new-group path against a started core and checks
// the outcome with SQL, so that the store itself is the judge. Groups are seeded through the
// core's own task, a dialog is opened on the fixture's window, and buttons are pressed in its
// topmost modal layer. The answers come back later through the event loop, so a test waits for a
// toast or for the callback before it reads the database. The core has to be started before its
// root is used, and the overlays installed before toasts are read.
class GroupDialogsOnCore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    editing::editing_reset_for_tests();
    window_.resize(480, 720);
    ui::Overlays::install(&window_);
    window_.show();
  }
  void TearDown() override { editing::editing_reset_for_tests(); }

  Group create(const std::string& name) {
    auto row = run(core::ops::ops_create_group_task(root(), GroupInput{name, "", false}));
    EXPECT_TRUE(row.has_value()) << row.error().full();
    // EXPECT_TRUE does not leave the helper, so after a failed create this returns a group made
    // from an empty row instead of reading a value that is not there.
    return group_from_core(row.value_or(core::db::ClipboardGroupRow{}));
  }
  // "name:order:hidden" of every stored group, by order.
  std::string stored_layout() const {
    // The whole table becomes one string, such as "A:0:0 B:1:0", so one comparison covers names,
    // order and hidden flags.
    return query_text(
        "SELECT group_concat(name || ':' || sort_order || ':' || is_hidden, ' ') FROM "
        "(SELECT * FROM clipboard_groups ORDER BY sort_order, created_at)");
  }
  void click_top(const char* id) {
    const QList<ui::ModalLayer*> layers = ui::open_modal_layers(&window_);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_FALSE(layers.isEmpty());
    auto* button = layers.back()->findChild<QAbstractButton*>(QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  [[nodiscard]] std::vector<QString> toasts() const {
    std::vector<QString> texts;
    for (const ui::ToastEntry& entry : ui::window_overlays(&window_)->toasts()) {
      texts.push_back(entry.message);
    }
    return texts;
  }

  QWidget window_;
};

TEST_F(GroupDialogsOnCore, ALayoutRefusedAtTheSecondRowKeepsTheStoredLayout) {
  const Group a = create("A");
  const Group b = create("B");
  create("C");
  const std::string before = stored_layout();
  ASSERT_EQ(before, "A:0:0 B:1:0 C:2:0");
  // The new order is C, A, B: the store refuses its second row.
  execute("CREATE TRIGGER refuse_a BEFORE UPDATE ON clipboard_groups WHEN NEW.id = '" + a.id.str() +
          "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto groups = run(core::ops::ops_list_groups_task(root()));
  ASSERT_TRUE(groups.has_value());
  std::vector<Group> rows;
  for (const auto& row : *groups) rows.push_back(group_from_core(row));

  int changes = 0;
  open_group_manager_dialog(
      rows, std::make_shared<CoreSource>(root()), [&] { ++changes; }, &window_);
  auto* manager = ui::open_modal_layers(&window_).back()->findChild<GroupManager*>();
  manager->group_manager_move_row(2, 0);
  // Hiding B makes the layout differ in visibility as well as in order.
  manager->group_manager_set_visible(b.id.str(), false);
  click_top("sv-dialog-ok");
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !toasts().empty(); }, 20000));
  // Only the start is compared, because the store's own message follows the label.
  EXPECT_TRUE(toasts()[0].startsWith(tr_key(kLabelSaveGroupsLayout))) << toasts()[0].toStdString();
  EXPECT_EQ(changes, 0);
  // C was updated first in the new order, so a write that was not rolled back would show here as C
  // at 0.
  EXPECT_EQ(stored_layout(), before);
}

TEST_F(GroupDialogsOnCore, TheRuleEditorsNewGroupIsStoredAndHandedBack) {
  // A plain widget is enough: the group is handed over only while it lives, and the window, its
  // parent, deletes it.
  auto* rule_editor = new QWidget(&window_);
  std::vector<Group> taken;
  open_new_group_editor(rule_editor, root(), [&](const Group& group) { taken.push_back(group); });
  auto* name = ui::open_modal_layers(&window_).back()->findChild<ui::TextInput*>(
      QStringLiteral("group-editor-name"));
  ASSERT_NE(name, nullptr);
  name->setText(QStringLiteral("  Travel "));
  click_top("sv-dialog-ok");
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !taken.empty(); }, 20000));
  EXPECT_EQ(taken[0].name.str(), "Travel");
  // No icon was picked, so the first built-in icon is stored.
  EXPECT_EQ(taken[0].icon.str(), "i-lets-icons:folder");
  EXPECT_EQ(stored_layout(), "Travel:0:0");
  EXPECT_EQ(query_text("SELECT id FROM clipboard_groups"), taken[0].id.str());
  EXPECT_EQ(toasts(), (std::vector<QString>{tr_key("commands:messages.clipboardGroupSaved")}));
}

}  // namespace
}  // namespace sv::app::clipboard
