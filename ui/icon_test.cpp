/*
 * Checks icon drawing at two levels: render_icon, for colour, raster size and the null image of an
 * unknown path, and the Icon widget, for its size in rem and its tint. The image tests share one
 * pixel counter, which checks colours as it counts, so a wrong tint fails even where the count is
 * high enough.
 */
#include "ui/icon.h"

#include <gtest/gtest.h>

#include <QImage>

#include "ui/asset_source.h"
#include "ui/test_integration.h"

namespace sv::ui {
namespace {

// Counts the fully covered pixels; every covered pixel must be `color`.
int covered_pixels_in(const QImage& image, const QColor& color) {
  // The conversion undoes any premultiplied alpha, so the channels of a half-covered pixel can be
  // compared with `color` directly.
  const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb pixel = plain.pixel(x, y);
      if (qAlpha(pixel) == 255) {
        // fromRgb ignores the alpha of `pixel` and gives an opaque colour, which suits the opaque
        // `color` of the tests.
        EXPECT_EQ(QColor::fromRgb(pixel), color) << x << "," << y;
        ++opaque;
      } else if (qAlpha(pixel) >= 64) {
        // Antialiased edges keep the hue within rounding.
        EXPECT_NEAR(qRed(pixel), color.red(), 4);
        EXPECT_NEAR(qGreen(pixel), color.green(), 4);
        EXPECT_NEAR(qBlue(pixel), color.blue(), 4);
      }
    }
  }
  return opaque;
}

TEST(RenderIcon, PaintsExactlyTheRequestedColour) {
  const QColor color(10, 200, 30);
  for (const IconName name : {IconName::Check, IconName::PushPinBold, IconName::LetsIconsStar,
                              IconName::WindowClose, IconName::Trash2}) {
    SCOPED_TRACE(icon_name_text(name));
    const QImage image = render_icon(icon_asset_path(name), 32, color);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_GT(covered_pixels_in(image, color), 0);
  }
}

TEST(RenderIcon, DevicePixelRatioScalesTheRaster) {
  const QImage image = render_icon(icon_asset_path(IconName::Plus), 16, Qt::red, 2.0);
  EXPECT_EQ(image.size(), QSize(32, 32));
  EXPECT_EQ(image.devicePixelRatio(), 2.0);
  EXPECT_TRUE(render_icon(QStringLiteral("sv-icons/none.svg"), 16, Qt::red).isNull());
}

// The view box, not the width of 5000, sets the scale: the circle fills the 24 pixel square with a
// radius of 12, about 452 pixels, so more than 100 covered ones leaves ample room for edges.
TEST(RenderIcon, InlineDocumentsDrawAtTheRequestedSizeOnly) {
  const TestIntegration app;
  const QString path = register_inline_svg(QStringLiteral(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="5000" height="5000" viewBox="0 0 10 10"><circle cx="5" cy="5" r="5"/></svg>)"));
  const QImage image = render_icon(path, 24, QColor(0, 0, 255));
  EXPECT_EQ(image.size(), QSize(24, 24));
  EXPECT_GT(covered_pixels_in(image, QColor(0, 0, 255)), 100);
}

TEST(IconWidget, SizeInRemAndColour) {
  Icon plain(IconSource::named(IconName::Search));
  EXPECT_EQ(plain.sizeHint(), QSize(16, 16));
  Icon sized(IconSource::named(IconName::Search));
  // With 16 pixels to the rem, 0.9375 * 16 = 15.
  sized.set_size_rems(0.9375F);
  EXPECT_EQ(sized.sizeHint(), QSize(15, 15));

  Icon tinted(IconSource::from_path(QStringLiteral("icons/plus.svg")));
  tinted.set_size_rems(2.0F);
  tinted.set_color(QColor(200, 0, 0));
  // No layout sizes this widget, so the test gives it its hint of 2 rem itself.
  tinted.resize(tinted.sizeHint());
  // The window background shows around the drawing.
  const QImage shot = tinted.grab().toImage();
  int red = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) red += shot.pixelColor(x, y) == QColor(200, 0, 0);
  }
  EXPECT_GT(red, 0);
}

}  // namespace
}  // namespace sv::ui
