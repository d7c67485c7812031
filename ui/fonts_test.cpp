#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

namespace sv::ui {
namespace {

// Latin text takes a Latin font: its quotation marks keep their
// Latin widths instead of the full-width forms of the CJK font, which still
// draws the ideographs.
TEST(UiFont, LatinTextTakesALatinFontAndTheCjkFontServesIdeographs) {
  const QFont font = ui_font(16);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans"));
  const QFontMetricsF metrics(font);
  const qreal ideograph = metrics.horizontalAdvance(QStringLiteral("\u4e2d"));
  EXPECT_NEAR(ideograph, 16.0, 1.0);  // the CJK font's full width
  for (const char16_t mark : {u'\u201c', u'\u201d', u'\u2018', u'\u2019'}) {
    EXPECT_LT(metrics.horizontalAdvance(QChar(mark)), 0.8 * ideograph) << int(mark);
  }
}

}  // namespace
}  // namespace sv::ui
