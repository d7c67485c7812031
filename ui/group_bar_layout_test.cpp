/*
 * Checks the tab-count formula on bare numbers first, then the laid-out row on real widgets. The
 * widget tests build a Bar, fill it with two range chips and numbered groups, resize it and read
 * back ids, geometry, visibility and accessible state. Since the bar has no parent, one resize
 * sets both the window width that the estimate uses and the bar width that limits the trailing
 * button.
 */
#include "ui/group_bar_layout.h"

#include <QTest>

#include "ui/chip_button.h"
#include "ui/controls_test_support.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

using GroupBarLayoutTest = ControlTest;

TEST(GroupBarFit, CountsTabsInSixteenPixelUnits) {
  struct Case {
    const char* name;
    int viewport;
    float rem;
    bool side;
    int chips;
    int dividers;
    int tabs;
  };
  // With two chips and no divider the fixed part is 2 * 28 + 25 = 81 and the button takes 28. A
  // width of 200 leaves 91, and 95 / 28 gives 3; a width of 40 is clamped to 0, and 4 / 28 gives
  // 0. Five chips and a divider fix 178, which leaves 194 of 400, and 198 / 28 gives 7.
  const Case cases[] = {
      {"400 px, two range chips", 400, 16, false, 2, 0, 10},
      {"200 px, two range chips", 200, 16, false, 2, 0, 3},
      {"too narrow for any tab", 120, 16, false, 2, 0, 0},
      {"nothing left at all", 40, 16, false, 2, 0, 0},
      {"the side layout counts half", 400, 16, true, 2, 0, 3},
      {"rem 24: 600 px counts as 400", 600, 24, false, 2, 0, 10},
      {"five chips and one divider", 400, 16, false, 5, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        group_bar_tab_count(group_bar_width_units(c.viewport, c.rem, c.side), c.chips, c.dividers),
        c.tabs);
  }
}

// The ids g0, g1 and so on follow the order of the list, so the expectations below can name the
// groups that fit.
std::vector<GroupBarTab> groups(int count) {
  std::vector<GroupBarTab> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(
        {QStringLiteral("g%1").arg(i), QStringLiteral("Group %1").arg(i), QString(), false});
  }
  return out;
}

// The chip has no parent yet; it belongs to the caller until set_range_part() adopts it.
ChipButton* range_chip(const char* id, std::optional<QString> hint) {
  auto* chip = new ChipButton(QString::fromLatin1(id), QStringLiteral("label"));
  chip->set_leading_icon(IconSource::named(IconName::Widget));
  chip->set_icon_only(true);
  chip->set_hint(std::move(hint));
  return chip;
}

// The bar as the window: the fit reads the window's width.
struct Bar {
  // Shown at once because Qt delivers a resize event immediately only to a visible widget; the
  // tests read the layout right after resize(). The empty handlers are allowed, as the bar checks
  // each one before calling it.
  explicit Bar(GroupBarKind kind = GroupBarKind::Top) : bar(kind, {}) { bar.show(); }
  void fill(std::optional<QString> hint, int count) {
    bar.set_range_part({{range_chip("group-range-all", hint)},
                        {range_chip("group-range-favorite", std::nullopt)}});
    bar.set_groups(groups(count));
  }
  GroupBarLayout bar;
};

TEST_F(GroupBarLayoutTest, FourHundredPixelsHoldEightTabsAndCreateTwoHundredOverflow) {
  Bar top;
  top.fill(std::nullopt, 8);
  // The estimate allows ten tabs here, so the eight groups limit the row and nothing overflows.
  top.bar.resize(400, top.bar.sizeHint().height());
  EXPECT_EQ(top.bar.tab_ids().size(), 8U);
  EXPECT_TRUE(top.bar.overflow_ids().empty());
  ASSERT_NE(top.bar.trailing(), nullptr);
  EXPECT_EQ(top.bar.trailing()->objectName(), "group-create");

  top.bar.resize(200, top.bar.sizeHint().height());
  // The estimate for 200 px is three tabs, and they are taken from the front of the list.
  EXPECT_EQ(top.bar.tab_ids(), (std::vector<QString>{"g0", "g1", "g2"}));
  EXPECT_EQ(top.bar.overflow_ids(), (std::vector<QString>{"g3", "g4", "g5", "g6", "g7"}));
  EXPECT_EQ(top.bar.trailing()->objectName(), "group-more");
}

// The fit's estimate takes every range chip as a square; wider chips (a key
// hint) must cost tabs, never push the trailing button off the bar.
TEST_F(GroupBarLayoutTest, TheTrailingButtonStaysInsideTheBarAtEveryWidth) {
  for (const bool hint : {false, true}) {
    for (const int width : {90, 120, 150, 180, 200, 230, 260, 300, 340, 400, 520}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << (hint ? " with a hint" : ""));
      // A new bar for each width keeps one layout from influencing the next.
      Bar top;
      top.fill(hint ? std::optional<QString>(QStringLiteral("Q")) : std::nullopt, 8);
      top.bar.resize(width, top.bar.sizeHint().height());
      top.bar.show();
      // Fetched after the resize, since the width decides which of the two buttons is the trailing
      // one.
      QWidget* trailing = top.bar.trailing();
      ASSERT_NE(trailing, nullptr);
      EXPECT_TRUE(trailing->isVisible());
      const QRect box = trailing->geometry();
      EXPECT_GE(box.left(), 0);
      // QRect::right() is the last column inside the rectangle, hence width - 1.
      EXPECT_LE(box.right(), width - 1);
      // Every group must land in exactly one of the two lists, even when no tab fits.
      EXPECT_EQ(top.bar.tab_ids().size() + top.bar.overflow_ids().size(), 8U);
      for (const QString& id : top.bar.tab_ids()) {
        const auto* tab = top.bar.findChild<QWidget*>(QStringLiteral("group-custom-") + id);
        ASSERT_NE(tab, nullptr);
        EXPECT_LE(tab->geometry().right(), box.left());
      }
      // What the picture shows: the button's icon is drawn in the bar.
      const QImage image = top.bar.grab().toImage();
      bool inked = false;
      // Compares the row of pixels through the button's centre with column 0, which lies in the
      // left padding and so shows the plain background.
      for (int x = box.left(); x <= box.right() && !inked; ++x) {
        inked = image.pixelColor(x, box.center().y()) != image.pixelColor(0, box.center().y());
      }
      EXPECT_TRUE(inked);
    }
  }
}

TEST_F(GroupBarLayoutTest, HiddenGroupsTakeNoTabAndTheSideLayoutFitsFewer) {
  Bar top;
  std::vector<GroupBarTab> list = groups(4);
  list[1].hidden = true;
  top.bar.set_range_part({{range_chip("group-range-all", std::nullopt)}});
  top.bar.set_groups(list);
  top.bar.resize(400, top.bar.sizeHint().height());
  EXPECT_EQ(top.bar.tab_ids(), (std::vector<QString>{"g0", "g2", "g3"}));
  // A hidden group gets no square at all, rather than an invisible one.
  EXPECT_EQ(top.bar.findChild<QWidget*>(QStringLiteral("group-custom-g1")), nullptr);

  Bar side(GroupBarKind::Side);
  side.fill(std::nullopt, 8);
  side.bar.resize(400, side.bar.sizeHint().height());
  EXPECT_EQ(side.bar.objectName(), "clipboard-side-group-bar");
  // Half of 400 counts, so the estimate is three tabs although the bar itself has room for all
  // eight.
  EXPECT_EQ(side.bar.tab_ids().size(), 3U);
  EXPECT_EQ(side.bar.overflow_ids().size(), 5U);
}

TEST_F(GroupBarLayoutTest, TheMoreButtonIsActiveWhileTheCurrentGroupOverflows) {
  Bar top;
  top.fill(std::nullopt, 8);
  top.bar.resize(200, top.bar.sizeHint().height());
  // These pointers stay valid through the test because set_current() does not recreate the
  // squares.
  auto* more = top.bar.findChild<GroupBarSquare*>(QStringLiteral("group-more-button"));
  auto* first = top.bar.findChild<GroupBarSquare*>(QStringLiteral("group-custom-g0"));
  ASSERT_NE(more, nullptr);
  ASSERT_NE(first, nullptr);
  // At 200 px g6 has only a hidden square, so the "more" button has to mark it as current.
  top.bar.set_current(QStringLiteral("g6"));
  EXPECT_TRUE(more->active());
  EXPECT_FALSE(first->active());
  top.bar.set_current(QStringLiteral("g0"));
  EXPECT_FALSE(more->active());
  EXPECT_TRUE(first->active());

  // Assistive technology reads a tab list of tabs with the current one selected.
  EXPECT_EQ(accessible_role(top.bar), QAccessible::PageTabList);
  EXPECT_EQ(accessible_role(*first), QAccessible::PageTab);
  EXPECT_EQ(accessible_name(*first), "Group 0");
  const auto selected = [](QWidget& tab) {
    // Qt owns the returned interface, so it is not deleted here.
    return QAccessible::queryAccessibleInterface(&tab)->state().selected;
  };
  EXPECT_TRUE(selected(*first));
  EXPECT_FALSE(selected(*top.bar.findChild<GroupBarSquare*>(QStringLiteral("group-custom-g1"))));
  // The "more" button is the same class as a tab but lacks the tab flag, so the factory declines
  // it.
  EXPECT_NE(accessible_role(*more), QAccessible::PageTab);
}

TEST_F(GroupBarLayoutTest, TheRangesOnlyLayoutHasNoTabsAndNoTrailingButton) {
  Bar kinds(GroupBarKind::RangesOnly);
  kinds.fill(std::nullopt, 3);
  kinds.bar.resize(400, kinds.bar.sizeHint().height());
  kinds.bar.show();
  EXPECT_EQ(kinds.bar.trailing(), nullptr);
  EXPECT_TRUE(kinds.bar.tab_ids().empty());
  // The three tabs, the create button and the "more" button still exist as widgets. The last is
  // invisible through its hidden wrapper.
  for (auto* square : kinds.bar.findChildren<GroupBarSquare*>()) {
    EXPECT_FALSE(square->isVisible()) << square->objectName().toStdString();
  }
}

}  // namespace
}  // namespace sv::ui
