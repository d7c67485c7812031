/*
 * Checks the contract of the two toggle controls with simulated clicks and direct calls. A click
 * has to report the opposite value and leave the state alone, a disabled control has to stay
 * silent, and values set by code must not reach the handler. The last test covers sizes and what
 * accessibility clients are told.
 */
#include "ui/toggle.h"

#include <QTest>

#include "ui/controls_test_support.h"

namespace sv::ui {
namespace {

using ToggleTest = ControlTest;

template <class Toggle>
void expect_controlled(Toggle& toggle) {
  // Both starting values are tried, so a control that always reported true would fail. The handler
  // is set anew in each round because it captures that round's local vector.
  for (const bool checked : {false, true}) {
    toggle.set_checked(checked);
    std::vector<bool> asked;
    toggle.set_on_click([&](bool value) { asked.push_back(value); });
    toggle.resize(toggle.sizeHint());
    // Two pixels from the right edge is over the label when there is one, which shows that the
    // whole widget reacts, not just the box or track.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(toggle.width() - 2, toggle.height() / 2));
    EXPECT_EQ(asked, std::vector<bool>{!checked});
    EXPECT_EQ(toggle.isChecked(), checked) << "the look waits for the caller";
  }
}

TEST_F(ToggleTest, ClicksAskForTheNegatedValueAndChangeNothing) {
  Checkbox checkbox(QStringLiteral("check"));
  checkbox.set_label(QStringLiteral("Select"));
  expect_controlled(checkbox);
  Switch labelled(QStringLiteral("switch"));
  labelled.set_label(QStringLiteral("Sound"));  // the click lands on the label
  expect_controlled(labelled);
}

TEST_F(ToggleTest, DisabledControlsCallNothingAndGreyTheirLabel) {
  Switch toggle(QStringLiteral("switch"));
  toggle.set_label(QStringLiteral("Sound"));
  toggle.set_disabled(true);
  int calls = 0;
  toggle.set_on_click([&](bool) { ++calls; });
  toggle.resize(toggle.sizeHint());
  QTest::mouseClick(&toggle, Qt::LeftButton);
  // The first click goes to the widget's centre, this one to the label near the right edge;
  // neither may get through.
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(toggle.width() - 2, 10));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(toggle.style_record().label, theme_palette().disabled);
}

TEST_F(ToggleTest, ProgramSetValuesNeverCallBack) {
  Switch toggle(QStringLiteral("switch"));
  int calls = 0;
  toggle.set_on_click([&](bool) { ++calls; });
  // Two calls are needed: a new switch is off, so setting false first would return early and test
  // nothing.
  toggle.set_checked(true);
  toggle.set_checked(false);
  EXPECT_EQ(calls, 0);
}

TEST_F(ToggleTest, AccessibleNamesAndSizes) {
  Switch toggle(QStringLiteral("switch"));
  // 2.75 by 1.375 rem at 16 px per rem.
  EXPECT_EQ(toggle.sizeHint(), QSize(44, 22)) << "a bare switch has no label room";
  toggle.set_label(QStringLiteral("Sound"));
  EXPECT_EQ(accessible_name(toggle), QStringLiteral("Sound"));
  toggle.set_accessible_label(QStringLiteral("Copy sound"));
  EXPECT_EQ(accessible_name(toggle), QStringLiteral("Copy sound"));
  EXPECT_EQ(accessible_role(toggle), QAccessible::CheckBox);
  toggle.set_small(true);
  EXPECT_EQ(toggle.style_record().track_height, 16);
  EXPECT_EQ(toggle.style_record().font.pixelSize(), 14);

  Checkbox box(QStringLiteral("excluded-app-x"));
  box.set_accessible_label(QStringLiteral("Notes"));
  // An accessible label is not drawn, so it must not widen the box.
  EXPECT_EQ(box.sizeHint(), QSize(16, 16)) << "no text drawn";
  EXPECT_EQ(accessible_name(box), QStringLiteral("Notes"));
  box.set_checked(true);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&box);
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->state().checked);
}

}  // namespace
}  // namespace sv::ui
