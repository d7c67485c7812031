/*
 * Checks the number conversion as a table of plain calls, then the widget itself, where a signal
 * spy tells program changes from key presses.
 */
#include "ui/slider.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "ui/controls_test_support.h"

namespace sv::ui {
namespace {

TEST(IntegerSliderConversion, Table) {
  struct Case {
    double number;
    std::uint8_t min;
    std::uint8_t max;
    std::uint8_t expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Covers halves, both ends, NaN and crossed bounds (60, 20), which must always give 60.
  const Case cases[] = {{49.5, 0, 100, 50}, {49.4, 0, 100, 49}, {-3, 0, 100, 0},
                        {300, 0, 100, 100}, {nan, 0, 100, 0},   {-0.5, 0, 100, 0},
                        {1e9, 0, 255, 255}, {0, 60, 20, 60},    {255, 60, 20, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(integer_slider_round(c.number, c.min, c.max), c.expected);
  }
  EXPECT_EQ(clamp_integer(80, 10, 50), 50);
  EXPECT_EQ(clamp_integer(3, 10, 50), 10);
  EXPECT_EQ(clamp_integer(30, 10, 50), 30);
}

using SliderTest = ControlTest;

TEST_F(SliderTest, ValuesAreClampedAndOnlyUserMovesAreReported) {
  EXPECT_EQ(
      IntegerSlider(QStringLiteral("s"), QStringLiteral("Volume"), 10, 50, 80).integer_value(), 50);
  EXPECT_EQ(IntegerSlider(QStringLiteral("s"), QStringLiteral("Volume"), 10, 50, 3).integer_value(),
            10);

  IntegerSlider slider(QStringLiteral("copy-sound-volume"), QStringLiteral("Volume"), 0, 100, 40);
  QSignalSpy edited(&slider, &IntegerSlider::value_edited);
  // The shown value really moves from 40 to 100, so the zero count below proves the filter and not
  // a lack of change.
  slider.set_value(200);
  EXPECT_EQ(slider.integer_value(), 100);
  EXPECT_EQ(edited.count(), 0);
  slider.setFocus();
  // One single step down from the 100 left by set_value, hence 99.
  QTest::keyClick(&slider, Qt::Key_Left);
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited.at(0).at(0).value<std::uint8_t>(), 99);
  EXPECT_EQ(accessible_name(slider), QStringLiteral("Volume"));
  // The default 12 rem at 16 pixels each.
  EXPECT_EQ(slider.sizeHint().width(), 192);
}

}  // namespace
}  // namespace sv::ui
