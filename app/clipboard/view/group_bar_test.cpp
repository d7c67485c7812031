// The group bar: its chips and separators for the configured entries, the
// range chips' looks and key hints, the events of clicks and menu entries,
// the menus that right clicks and the "more" button open, and the "more"
// menu's check mark.

#include "app/clipboard/view/group_bar.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <functional>

#include "app/clipboard/model/qt_text.h"
#include "app/i18n/i18n.h"
#include "testing/widget_test.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using Entry = GroupBarEntry;
using ui::ChipState;
namespace ev = group_bar_event;

// The name is "Group " plus the id, so group("g2") is listed as "Group g2", the text the "more"
// menu cases look for. The third text stays empty, and the group is shown unless hidden is passed
// as true.
Group group(const char* id, bool hidden = false) {
  return {SharedText(id), SharedText(std::string("Group ") + id), SharedText(), hidden};
}

// A table over the pure function, with no widget or theme needed. In the Top layout All comes
// first even with no entries, and a separator stands wherever the run changes between range chips
// and kind chips. So Text, Favorite, Image gives three runs after All and a separator before each,
// while Favorite alone continues the run that All began and gets none. KindsOnly drops the range
// chips, and Side shows the favourites chip whatever the entries are.
TEST(GroupBarChips, EntriesGiveChipsAndSeparatorsInOrder) {
  using C = BarChip;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    GroupBarLayoutMode layout;
    std::vector<C> chips;
  };
  const Case cases[] = {
      {"[1, 2, 3, 0]",
       {Entry::Text, Entry::Image, Entry::Files, Entry::Favorite},
       GroupBarLayoutMode::Top,
       {C::All, C::Separator, C::Text, C::Image, C::Files, C::Separator, C::Favorite}},
      {"[0]", {Entry::Favorite}, GroupBarLayoutMode::Top, {C::All, C::Favorite}},
      {"the defaults",
       {Entry::Favorite, Entry::Text, Entry::Image, Entry::Files},
       GroupBarLayoutMode::Top,
       {C::All, C::Favorite, C::Separator, C::Text, C::Image, C::Files}},
      {"alternating",
       {Entry::Text, Entry::Favorite, Entry::Image},
       GroupBarLayoutMode::Top,
       {C::All, C::Separator, C::Text, C::Separator, C::Favorite, C::Separator, C::Image}},
      {"no entries", {}, GroupBarLayoutMode::Top, {C::All}},
      {"kinds only skips favourites",
       {Entry::Text, Entry::Image, Entry::Files, Entry::Favorite},
       GroupBarLayoutMode::KindsOnly,
       {C::Text, C::Image, C::Files}},
      {"the side bar", {Entry::Text, Entry::Image}, GroupBarLayoutMode::Side, {C::Favorite}},
  };
  for (const Case& c : cases) {
    // Puts the case's name in any failure message, since all cases share the one expectation
    // below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_bar_chip_sequence(c.entries, c.layout), c.chips);
  }
}

// The "Q" hint belongs to the range chip that is not active, because the key toggles between the
// two ranges: with range All it stands on favourites, with range Favorites on All. The Side layout
// has no All chip, so there the favourites chip follows group_selected and not the range: it is
// active with range All and no group, and normal with range Favorites and a group.
TEST(GroupBarChips, RangeChipsShowTheirStateAndTheToggleKeyInTheKeyHintView) {
  const auto top = GroupBarLayoutMode::Top;
  const auto side = GroupBarLayoutMode::Side;
  const auto all = ListRange::All;
  const auto fav = ListRange::Favorites;
  struct Case {
    const char* name;
    GroupBarLayoutMode layout;
    std::uint8_t view_mode;
    ListRange range;
    bool group_selected;
    ListRange chip;
    RangeChipLook look;
  };
  const Case cases[] = {
      {"hints, range all: all chip", top, 1, all, false, all, {ChipState::Active, std::nullopt}},
      {"hints, range all: favourites chip", top, 1, all, false, fav, {ChipState::Normal, "Q"}},
      {"hints, favourites: all chip", top, 1, fav, false, all, {ChipState::Normal, "Q"}},
      {"hints, favourites: favourites chip",
       top,
       1,
       fav,
       false,
       fav,
       {ChipState::Active, std::nullopt}},
      {"normal view: no hint", top, 0, all, false, fav, {ChipState::Normal, std::nullopt}},
      {"side, no group: active", side, 1, all, false, fav, {ChipState::Active, std::nullopt}},
      {"side, a group: normal", side, 0, fav, true, fav, {ChipState::Normal, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_bar_range_look(c.layout, c.view_mode, c.range, c.group_selected, c.chip),
              c.look);
  }
}

// Leaving out "b" must not disturb the order of the others.
TEST(GroupBarChips, HiddenGroupsAreLeftOutOfTheVisibleIds) {
  EXPECT_EQ(visible_group_ids({group("a"), group("b", true), group("c")}),
            (std::vector<std::string>{"a", "c"}));
}

// Collects what a bar emits. The bars are locals of the test bodies, so they are destroyed before
// TearDown removes the theme and before the events vector that their connection writes to.
class GroupBarTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the theme is in place by the time a bar is built and measured.
  void SetUp() override { ui::install_theme(false); }
  void TearDown() override { ui::uninstall_theme_for_tests(); }

  // The bar records every event it emits.
  void follow(GroupBar& bar) {
    // The connection has no receiver object and ends only with the bar. The lambda holds the
    // fixture by pointer, so the fixture has to outlive each bar it follows.
    QObject::connect(&bar, &GroupBar::groupBarEvent,
                     [this](const GroupBarEvent& event) { events.push_back(event); });
  }
  // Copies of the events in the order they were emitted. Nothing empties it within a test, so a
  // test that loops over several bars has to clear it itself.
  std::vector<GroupBarEvent> events;
};

// Reads the order from the screen positions, since findChildren returns children in object tree
// order, which need not match the layout. The bar must be shown first: until then isVisible is
// false for its chips and the result is empty.
std::vector<QString> chip_ids_left_to_right(const GroupBar& bar) {
  std::vector<QWidget*> chips;
  for (auto* chip : bar.findChildren<ui::ChipButton*>()) {
    if (chip->isVisible()) chips.push_back(chip);
  }
  // x() is relative to a chip's parent, so the comparison holds as long as the chips share one
  // parent.
  std::sort(chips.begin(), chips.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
  std::vector<QString> ids;
  for (QWidget* chip : chips) ids.push_back(chip->objectName());
  return ids;
}

// Gives null when no chip has that object name. The tests use the result directly, so they ask
// only for chips their entries produce.
ui::ChipButton* chip(const GroupBar& bar, const char* id) {
  return bar.findChild<ui::ChipButton*>(QString::fromLatin1(id));
}

TEST_F(GroupBarTest, TheChipsStandInEntryOrderAndFollowTheQuery) {
  GroupBar bar({Entry::Text, Entry::Image, Entry::Files, Entry::Favorite});
  // The width is set before the bar is shown so that the chips are laid out at a known size; the
  // height is the bar's own hint.
  bar.resize(420, bar.sizeHint().height());
  bar.show();
  EXPECT_EQ(chip_ids_left_to_right(bar),
            (std::vector<QString>{"group-range-all", "group-text", "group-image", "group-files",
                                  "group-range-favorite"}));
  // Only the kind is set and the range keeps its default. Range and kind are marked independently,
  // so the All chip and the image chip are active together.
  ListFilter query;
  query.category = ClipboardKind::Image;
  bar.group_bar_set_selection(query);
  EXPECT_EQ(chip(bar, "group-image")->state(), ChipState::Active);
  EXPECT_EQ(chip(bar, "group-text")->state(), ChipState::Normal);
  EXPECT_EQ(chip(bar, "group-range-all")->state(), ChipState::Active);
  EXPECT_EQ(chip(bar, "group-range-favorite")->state(), ChipState::Normal);

  bar.group_bar_set_view_mode(kKeyHintViewMode);
  EXPECT_EQ(chip(bar, "group-range-favorite")->hint(), QStringLiteral("Q"));
  EXPECT_EQ(chip(bar, "group-range-all")->hint(), std::nullopt);
  // Leaving the key-hint view has to take the hint away again, not merely stop adding new ones.
  bar.group_bar_set_view_mode(0);
  EXPECT_EQ(chip(bar, "group-range-favorite")->hint(), std::nullopt);
}

// One click for each sort of target: a range chip, a kind chip, a group tab and the create button.
// The events are then compared by position, so the order of the clicks is the order of the
// expectations.
TEST_F(GroupBarTest, ClicksOnChipsAndTabsEmitTheirEvents) {
  GroupBar bar({Entry::Favorite, Entry::Text, Entry::Image, Entry::Files});
  follow(bar);
  bar.group_bar_replace_groups({group("g1"), group("g2", true)});
  bar.resize(420, bar.sizeHint().height());
  bar.show();
  // A hidden group gets no tab at all, so there is no widget to find, not even an invisible one.
  EXPECT_EQ(bar.findChild<QWidget*>(QStringLiteral("group-custom-g2")), nullptr);
  QTest::mouseClick(chip(bar, "group-range-favorite"), Qt::LeftButton);
  QTest::mouseClick(chip(bar, "group-files"), Qt::LeftButton);
  QTest::mouseClick(bar.findChild<QWidget*>(QStringLiteral("group-custom-g1")), Qt::LeftButton);
  QTest::mouseClick(bar.findChild<QWidget*>(QStringLiteral("group-create")), Qt::LeftButton);
  // An assertion and not an expectation, because the lines below index the vector and must not run
  // if an event is absent.
  ASSERT_EQ(events.size(), 4U);
  EXPECT_EQ(std::get<ev::RangeChosen>(events[0]).range, ListRange::Favorites);
  EXPECT_EQ(std::get<ev::KindChosen>(events[1]).kind, ClipboardKind::Files);
  EXPECT_EQ(std::get<ev::GroupChosen>(events[2]).id, "g1");
  EXPECT_TRUE(std::holds_alternative<ev::NewGroup>(events[3]));
}

// Whatever is not a MenuItem reads as "---", the same mark menu_labels uses for an open menu, so
// both kinds of list can be compared in one notation.
QString label_of(const ui::MenuEntry& entry) {
  if (const auto* item = std::get_if<ui::MenuItem>(&entry.value)) return item->label;
  return QStringLiteral("---");
}

// The group is passed by reference out of the bar's own list, and that list is then replaced. An
// action that kept the reference would read a destroyed record; the ids still read "g1" because
// the entries own their copy.
TEST_F(GroupBarTest, TheTabMenuCarriesTheRecordCopiedWhenItWasBuilt) {
  GroupBar bar({Entry::Favorite});
  follow(bar);
  bar.group_bar_replace_groups({group("g1")});
  auto menu = bar.group_tab_menu(bar.groups()[0]);
  ASSERT_EQ(menu.size(), 4U);
  EXPECT_EQ(label_of(menu[0]), tr_key("clipboard:groups.edit"));
  EXPECT_EQ(label_of(menu[1]), tr_key("clipboard:groups.hide"));
  EXPECT_EQ(label_of(menu[2]), "---");
  EXPECT_EQ(label_of(menu[3]), tr_key("clipboard:groups.delete"));
  EXPECT_TRUE(std::get<ui::MenuItem>(menu[3].value).danger);
  // The groups change while the menu is open: the entries keep their copy.
  bar.group_bar_replace_groups({});
  // Index 2 is the separator and has no action; std::get would throw on it.
  for (const std::size_t i : {0U, 1U, 3U}) std::get<ui::MenuItem>(menu[i].value).action();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(std::get<ev::EditGroup>(events[0]).group.id, "g1");
  EXPECT_EQ(std::get<ev::HideGroup>(events[1]).group.id, "g1");
  EXPECT_EQ(std::get<ev::DeleteGroup>(events[2]).group.id, "g1");
}

TEST_F(GroupBarTest, TheMoreMenuChecksExactlyTheSelectedGroup) {
  GroupBar bar({Entry::Favorite});
  follow(bar);
  const std::vector<Group> groups{group("g1"), group("g2"), group("g3")};
  bar.group_bar_replace_groups(groups);
  // Builds the menu again at each call, because the marks reflect the selection at the time of
  // building. Separators are skipped, so three groups with "add" and "manage" give five marks
  // although the menu has six entries.
  const auto checked = [&] {
    std::vector<bool> marks;
    for (const auto& entry : bar.group_more_menu(groups)) {
      if (const auto* item = std::get_if<ui::MenuItem>(&entry.value))
        marks.push_back(item->checked);
    }
    return marks;
  };
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, false, false, false}));
  ListFilter query;
  query.group_id = "g2";
  bar.group_bar_set_selection(query);
  EXPECT_EQ(checked(), (std::vector<bool>{false, true, false, false, false}));

  // Entries 0 to 2 are the groups, 3 is the separator, 4 adds and 5 manages. Entry 2 is therefore
  // g3, chosen while g2 is the selected group.
  auto menu = bar.group_more_menu(groups);
  ASSERT_EQ(menu.size(), 6U);
  EXPECT_EQ(label_of(menu[3]), "---");
  EXPECT_EQ(label_of(menu[4]), tr_key("clipboard:groups.add"));
  EXPECT_EQ(label_of(menu[5]), tr_key("clipboard:groups.manage"));
  std::get<ui::MenuItem>(menu[2].value).action();
  std::get<ui::MenuItem>(menu[5].value).action();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(std::get<ev::GroupChosen>(events[0]).id, "g3");
  EXPECT_TRUE(std::holds_alternative<ev::ManageGroups>(events[1]));
}

// The labels of an open menu, "---" for a separator.
std::vector<QString> menu_labels(const QMenu& menu) {
  std::vector<QString> labels;
  for (const QAction* action : menu.actions()) {
    labels.push_back(action->isSeparator() ? QStringLiteral("---") : action->text());
  }
  return labels;
}

// A right click on a tab, on the create button and on the bar's free space,
// and a click on the "more" button, open their menus on the shown bar; the
// chosen entry reaches the panel as the bar's event.
TEST_F(GroupBarTest, RightClicksAndTheMoreButtonOpenTheirMenus) {
  // Looked up through the same translation keys as the menus use, so the comparison does not
  // depend on the current language.
  const QString edit = tr_key("clipboard:groups.edit");
  const QString hide = tr_key("clipboard:groups.hide");
  const QString remove = tr_key("clipboard:groups.delete");
  const QString add = tr_key("clipboard:groups.add");
  const QString manage = tr_key("clipboard:groups.manage");
  const auto is_manage = [](const GroupBarEvent& e) {
    return std::holds_alternative<ev::ManageGroups>(e);
  };
  struct Case {
    const char* name;
    int width;            // of the bar: 420 fits both groups, 150 only one
    const char* element;  // what is clicked
    bool right_click;     // else a left click
    const char* menu;     // the menu's name
    std::vector<QString> labels;
    // Counts separators too, since it indexes the menu's actions: "delete" is 3 in a tab's menu,
    // and "add" is 2 when a single group stands before the separator.
    std::size_t chosen;  // the entry then chosen
    std::function<bool(const GroupBarEvent&)> expected;
  };
  // At width 150 the tab of g1 fits and g2 does not, so the dropdown lists g2 alone. At 420 both
  // groups have tabs to click.
  const Case cases[] = {
      {"tab: edit",
       420,
       "group-custom-g1",
       true,
       "context-menu-group-custom-g1",
       {edit, hide, "---", remove},
       0,
       [](const GroupBarEvent& e) { return std::get<ev::EditGroup>(e).group.id == "g1"; }},
      {"tab: hide",
       420,
       "group-custom-g2",
       true,
       "context-menu-group-custom-g2",
       {edit, hide, "---", remove},
       1,
       [](const GroupBarEvent& e) { return std::get<ev::HideGroup>(e).group.id == "g2"; }},
      {"tab: delete",
       420,
       "group-custom-g1",
       true,
       "context-menu-group-custom-g1",
       {edit, hide, "---", remove},
       3,
       [](const GroupBarEvent& e) { return std::get<ev::DeleteGroup>(e).group.id == "g1"; }},
      {"create button",
       420,
       "group-create",
       true,
       "context-menu-group-create",
       {manage},
       0,
       is_manage},
      {"free space",
       420,
       "clipboard-group-bar",
       true,
       "context-menu-clipboard-group-bar",
       {manage},
       0,
       is_manage},
      {"more button: a group",
       150,
       "group-more-button",
       false,
       "dropdown-menu:group-more-button",
       {"Group g2", "---", add, manage},
       0,
       [](const GroupBarEvent& e) { return std::get<ev::GroupChosen>(e).id == "g2"; }},
      {"more button: add",
       150,
       "group-more-button",
       false,
       "dropdown-menu:group-more-button",
       {"Group g2", "---", add, manage},
       2,
       [](const GroupBarEvent& e) { return std::holds_alternative<ev::NewGroup>(e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bar is new for each case but the vector belongs to the fixture, so without this the
    // count of one event below would fail from the second case on.
    events.clear();
    GroupBar bar({Entry::Favorite});
    follow(bar);
    bar.group_bar_replace_groups({group("g1"), group("g2")});
    bar.resize(c.width, bar.sizeHint().height());
    bar.show();
    // findChild searches descendants and never returns the bar itself, so the
    // "clipboard-group-bar" element is a widget inside the bar.
    auto* element = bar.findChild<QWidget*>(QString::fromLatin1(c.element));
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->isVisible());
    // Free space: right of the last square, inside the row.
    const QPoint at = QString::fromLatin1(c.element) == "clipboard-group-bar"
                          ? QPoint(element->width() - 4, element->height() / 2)
                          : element->rect().center();
    // The context menu event is sent directly, with both local and global positions, because
    // QTest::mouseClick delivers only the mouse press and release.
    if (c.right_click) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, element->mapToGlobal(at));
      QApplication::sendEvent(element, &event);
    } else {
      QTest::mouseClick(element, Qt::LeftButton, {}, at);
    }
    auto* menu = bar.findChild<QMenu*>(QString::fromLatin1(c.menu));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu_labels(*menu), c.labels);
    // Triggering the action stands for the user's choice and needs no pointer position inside the
    // menu. The bar's event is expected by the time this returns.
    menu->actions().at(static_cast<qsizetype>(c.chosen))->trigger();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(c.expected(events[0]));
    menu->close();
  }
}

// The menu vectors outlive the bar, as they would if a menu stayed open while its pane closed.
// Their actions must notice that the bar is gone and neither touch it nor emit; the recording
// vector is still alive to show it if they did.
TEST_F(GroupBarTest, AChoiceMadeAfterTheBarIsGoneDoesNothing) {
  auto bar = std::make_unique<GroupBar>(std::vector<Entry>{Entry::Favorite});
  follow(*bar);
  bar->group_bar_replace_groups({group("g1")});
  auto menu = bar->group_tab_menu(bar->groups()[0]);
  auto manage = bar->group_bar_menu();
  bar.reset();
  std::get<ui::MenuItem>(menu[1].value).action();
  std::get<ui::MenuItem>(manage[0].value).action();
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace sv::app::clipboard
