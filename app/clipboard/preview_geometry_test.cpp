/*
 * Checks the placement helpers one by one with whole-number rectangles, so exact comparison of
 * doubles holds, then preview_window_fit, which combines them. The UTF-16 mapping is tested on
 * characters of one to four bytes. The text measurement compares widths with each other rather
 * than with fixed numbers, since these depend on the fonts present.
 */
#include "app/clipboard/preview_geometry.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace sv::app::clipboard {
namespace {

TEST(PreviewPlacement, PlacesBesideTheAnchorWithTheGap) {
  const RectF row{100, 200, 300, 40};
  // The x is 100 + 300 + 8 = 408, and the y centres the preview on the row: 200 + 20 - 50 = 170.
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Right, 200, 100, 8),
            (RectF{408, 170, 200, 100}));
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Left, 200, 100, 8),
            (RectF{-108, 170, 200, 100}));
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Below, 200, 100, 8),
            (RectF{150, 248, 200, 100}));
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Above, 200, 100, 8),
            (RectF{150, 92, 200, 100}));
}

TEST(PreviewPlacement, ClampsIntoTheBounds) {
  const RectF screen{0, 0, 1000, 800};
  EXPECT_EQ(preview_rect_clamp({900, 100, 200, 100}, screen), (RectF{800, 100, 200, 100}));
  // Each axis is clamped by itself: x rises from -50 to 0 while y drops from 750 to 800 - 100 =
  // 700.
  EXPECT_EQ(preview_rect_clamp({-50, 750, 200, 100}, screen), (RectF{0, 700, 200, 100}));
  // Larger than the display: at its left and top edges.
  EXPECT_EQ(preview_rect_clamp({300, 300, 1200, 900}, screen), (RectF{0, 0, 1200, 900}));
}

TEST(PreviewPlacement, IntersectionsNeedAnOverlap) {
  EXPECT_EQ(preview_rect_intersect({0, 0, 10, 10}, {5, 5, 10, 10}), (RectF{5, 5, 5, 5}));
  EXPECT_EQ(preview_rect_intersect({0, 0, 10, 10}, {10, 0, 10, 10}), std::nullopt);
  EXPECT_EQ(preview_rect_intersect({0, 0, 10, 10}, {0, 10, 10, 10}), std::nullopt);
}

TEST(PreviewPlacement, FitMeasuresTheCoverOfThePanel) {
  PlacementRequest request;
  request.reference = {400, 100, 300, 500};  // the panel
  request.anchor = {400, 300, 300, 40};      // a row in it
  request.width = 200;
  request.height = 150;
  request.gap = 8;
  request.bounds = {0, 0, 1200, 900};
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Right), 0);
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Below), 0);  // room under the panel
  // A display that ends under the panel pushes the preview up over it.
  request.bounds = {0, 0, 1200, 650};
  // Below starts at 600 + 8 = 608 and is clamped to 650 - 150 = 500, so it covers the panel's last
  // 100 pixels over its full width of 200.
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Below), 200.0 * 100.0);
  // A display that ends right of the panel pushes a right preview over it.
  request.bounds = {0, 0, 750, 900};
  // The preview moves from x 708 to 750 - 200 = 550, which leaves 150 of its width over a panel
  // ending at 700; its whole height of 150 lies within the panel.
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Right), 150.0 * 150.0);
}

TEST(Utf16RangeToBytes, MapsCodeUnitsToCharacterBoundaries) {
  const std::string text = "a\U0001F600b";  // 1 + 4 + 1 bytes, 1 + 2 + 1 units
  EXPECT_EQ(utf16_range_to_bytes(text, 1, 3), (std::pair<std::size_t, std::size_t>{1, 5}));
  // Unit 2 is the second half of the emoji's pair, so the start moves on to "b" and the range is
  // empty.
  EXPECT_EQ(utf16_range_to_bytes(text, 2, 3), (std::pair<std::size_t, std::size_t>{5, 5}));
  EXPECT_EQ(utf16_range_to_bytes(text, 0, 4), (std::pair<std::size_t, std::size_t>{0, 6}));
  EXPECT_EQ(utf16_range_to_bytes(text, 3, 99), (std::pair<std::size_t, std::size_t>{5, 6}));
  EXPECT_EQ(utf16_range_to_bytes(text, 9, 2), (std::pair<std::size_t, std::size_t>{5, 5}));
  EXPECT_EQ(utf16_range_to_bytes("é€", 1, 2), (std::pair<std::size_t, std::size_t>{2, 5}));
}

TEST(PreviewTextMetrics, MeasuresOneLineInLogicalPixels) {
  // Must be set before the application object is built, because Qt picks its platform plugin
  // there; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  const double one = preview_text_metrics("Hello", 14, 1);
  EXPECT_GT(one, 0);
  EXPECT_GT(preview_text_metrics("Hello, world", 14, 1), one);
  EXPECT_GT(preview_text_metrics("Hello", 28, 1), one);
  // The scale only divides the measured width; it does not change the font size.
  EXPECT_DOUBLE_EQ(preview_text_metrics("Hello", 14, 2), one / 2);
  EXPECT_EQ(preview_text_metrics("", 14, 1), 0);
}

}  // namespace
}  // namespace sv::app::clipboard
