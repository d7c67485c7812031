#include "ui/chip_button.h"

#include <QTest>

#include "ui/controls_test_support.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

using ChipButtonTest = ControlTest;

TEST_F(ChipButtonTest, MeasuresItsHintAndStaysInertWhenDisabled) {
  ChipButton chip(QStringLiteral("footer-select"), QStringLiteral("Select"));
  EXPECT_EQ(chip.objectName(), "footer-select");
  EXPECT_EQ(chip.accessibleName(), "Select");
  const QSize plain = chip.sizeHint();
  EXPECT_EQ(plain.height(), 24);
  chip.set_hint(QStringLiteral("A"));
  EXPECT_GE(chip.sizeHint().width(), plain.width() + 16);
  // A longer hint widens the chip instead of overflowing it.
  const int short_hint = chip.sizeHint().width();
  chip.set_hint(QStringLiteral("Ctrl + Shift + A"));
  EXPECT_GT(chip.sizeHint().width(), short_hint + 40);

  int clicks = 0;
  QObject::connect(&chip, &QAbstractButton::clicked, [&] { ++clicks; });
  chip.resize(chip.sizeHint());
  chip.show();
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  chip.setEnabled(false);
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  // The hint's badge is drawn at the right end, the label's start stays
  // on the chip's own background.
  chip.setEnabled(true);
  chip.set_hint(QStringLiteral("A"));
  chip.resize(chip.sizeHint());
  const QImage image = chip.grab().toImage();
  const int y = image.height() / 2 - 6;
  EXPECT_NE(image.pixelColor(image.width() - 11, y), image.pixelColor(2, y));
}

}  // namespace
}  // namespace sv::ui
