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

TEST_F(ChipButtonTest, ShortcutChipsShareTheirColoursPairwiseAndPassThePointerUnlessClickable) {
  using S = ShortcutChipState;
  const auto picture = [](S state) {
    ShortcutChip chip(QStringLiteral("chip"), QStringLiteral("Ctrl+K"), state);
    chip.resize(chip.sizeHint());
    return chip.grab().toImage();
  };
  // Not set and fixed look alike, as do changed and recording; the four
  // looks differ from each other and from the danger state.
  EXPECT_EQ(picture(S::Unset), picture(S::Fixed));
  EXPECT_EQ(picture(S::Changed), picture(S::Recording));
  const S looks[] = {S::Default, S::Unset, S::Changed, S::Danger};
  for (const S a : looks) {
    for (const S b : looks) {
      if (a != b) {
        EXPECT_NE(picture(a), picture(b)) << int(a) << " " << int(b);
      }
    }
  }
  // The fill inside the border follows the state.
  const Palette& palette = theme_palette();
  ShortcutChip danger(QStringLiteral("danger"), QStringLiteral("Alt+C"), S::Danger);
  danger.resize(danger.sizeHint());
  EXPECT_EQ(pixel(danger, QPoint(3, danger.height() / 2)), palette.error_bg);
  EXPECT_EQ(danger.accessibleName(), QStringLiteral("Alt+C"));
  EXPECT_EQ(danger.sizeHint().height(), 28);

  // A chip that only shows lets the pointer through to what lies under it
  // and takes no focus; a clickable one is a button.
  ShortcutChip chip(QStringLiteral("shown"), QStringLiteral("Alt+C"), S::Default);
  EXPECT_TRUE(chip.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(chip.focusPolicy(), Qt::NoFocus);
  int clicks = 0;
  QObject::connect(&chip, &QAbstractButton::clicked, [&] { ++clicks; });
  chip.set_clickable(true);
  chip.resize(chip.sizeHint());
  chip.show();
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(chip.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(chip.focusPolicy(), Qt::TabFocus);
}

}  // namespace
}  // namespace sv::ui
