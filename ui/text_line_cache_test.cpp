#include "ui/text_line_cache.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "ui/fonts.h"

#ifdef _WIN32
#include "testing/wine.h"
#endif

namespace sv::ui {
namespace {

constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

struct Device {
  qreal device_pixel_ratio = 1;
  Qt::LayoutDirection direction = Qt::LeftToRight;
};

QImage paint(const Device& device, const std::function<void(QPainter&)>& draw) {
  QImage image(QSize(220, 40) * device.device_pixel_ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(device.device_pixel_ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setLayoutDirection(device.direction);
  painter.translate(3, 0.35);  // a row that sits between pixels
  painter.setPen(QColor(0x20, 0x40, 0xa0));
  draw(painter);
  return image;
}

// Drawn through the cache, a line looks exactly as drawText draws the
// elided text, the first time and from the cache; one cache serves texts
// that differ only in font, width or device, so a key that missed one of
// them would draw the wrong line.
TEST(TextLineCache, DrawsLikeDrawTextPixelForPixel) {
#ifdef _WIN32
  if (sv::testing::running_under_wine()) {
    // Text that none of the fonts before it covers (emoji, Arabic) falls back
    // to Noto Color Emoji, a font of colour bitmaps that Wine lists as
    // TrueType but gives no outline metrics for (GetOutlineTextMetricsW
    // answers 0); Qt's Windows font engine reads the metrics regardless, from
    // memory it never filled, and crashes or not by what that memory holds.
    GTEST_SKIP() << "Wine gives no outline metrics for the colour bitmap emoji font";
  }
#endif
  QFont underlined = ui_font(14);
  underlined.setUnderline(true);
  QFont struck = ui_font(14);
  struck.setStrikeOut(true);
  const QString long_text = QStringLiteral("The quick brown fox jumps over the lazy dog again");
  struct Case {
    std::string name;
    QString text;
    QFont font;
    QRectF rect;
    Device device;
  };
  const Case cases[] = {
      {"latin", QStringLiteral("cmake --build build"), ui_font(14), {0, 0, 200, 20}, {}},
      {"latin, other size",
       QStringLiteral("cmake --build build"),
       ui_font(12),
       {0, 0, 200, 20},
       {}},
      {"elided", long_text, ui_font(14), {0, 0, 120, 20}, {}},
      {"elided narrower", long_text, ui_font(14), {0, 0, 90, 20}, {}},
      {"not elided", long_text, ui_font(14), {0, 0, 400, 20}, {}},
      {"fractional rect", QStringLiteral("· 10-02 07:58"), ui_font(12), {10.4, 2.7, 80.3, 16}, {}},
      {"clipped by a low rect",
       QStringLiteral("Typography gjpqy"),
       ui_font(14),
       {0, 4, 200, 9},
       {}},
      {"clipped by a narrow rect", QStringLiteral("WWW"), ui_font(14), {0, 0, 6, 20}, {}},
      {"chinese",
       QStringLiteral("会议纪要：下周一上午十点讨论剪贴板同步方案"),
       ui_font(14),
       {0, 0, 150, 20},
       {}},
      {"mixed scripts",
       QStringLiteral("中文与 English 混排的剪贴板条目"),
       ui_font(14),
       {0, 0, 200, 20},
       {}},
      {"emoji", QStringLiteral("ok 👍 done"), ui_font(14), {0, 0, 200, 20}, {}},
      {"tab and line break", QStringLiteral("a\tb\nc\rd"), ui_font(14), {0, 0, 200, 20}, {}},
      {"line separator", QStringLiteral("first\u2028second"), ui_font(14), {0, 0, 200, 20}, {}},
      {"monospace", QStringLiteral("rgb(255 136 0)"), monospace_font(14), {0, 0, 200, 20}, {}},
      {"underlined", QStringLiteral("https://example.com/items"), underlined, {0, 0, 200, 20}, {}},
      {"struck", QStringLiteral("已删除的草稿.txt"), struck, {0, 0, 200, 20}, {}},
      {"two device pixels per pixel",
       QStringLiteral("cmake --build build"),
       ui_font(14),
       {0, 0, 200, 20},
       {2, Qt::LeftToRight}},
      {"automatic direction",
       QStringLiteral("مرحبا hello"),
       ui_font(14),
       {0, 0, 200, 20},
       {1, Qt::LayoutDirectionAuto}},
      {"right to left",
       QStringLiteral("مرحبا hello"),
       ui_font(14),
       {0, 0, 200, 20},
       {1, Qt::RightToLeft}},
      {"empty", QString(), ui_font(14), {0, 0, 200, 20}, {}},
      {"no room", QStringLiteral("abc"), ui_font(14), {0, 0, 0.5, 20}, {}},
  };
  TextLineCache cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage direct = paint(c.device, [&](QPainter& painter) {
      painter.setFont(c.font);
      painter.drawText(c.rect, kFlags,
                       QFontMetricsF(c.font).elidedText(c.text, Qt::ElideRight, c.rect.width(),
                                                        Qt::TextSingleLine));
    });
    const QImage first = paint(
        c.device, [&](QPainter& painter) { cache.draw_elided(painter, c.rect, c.text, c.font); });
    const std::size_t shaped = cache.shaped();
    const QImage again = paint(
        c.device, [&](QPainter& painter) { cache.draw_elided(painter, c.rect, c.text, c.font); });
    EXPECT_TRUE(first == direct);
    EXPECT_TRUE(again == direct);
    EXPECT_EQ(cache.shaped(), shaped) << "the second draw shaped the text again";
  }
}

TEST(TextLineCache, AdvancesAreTheFontMetrics) {
  TextLineCache cache;
  for (const QFont& font : {ui_font(12), ui_font(14), monospace_font(14)}) {
    for (const QString& text :
         {QStringLiteral("· 10-02 07:58"), QStringLiteral("图片"), QStringLiteral("trail ")}) {
      EXPECT_EQ(cache.advance(text, font), QFontMetricsF(font).horizontalAdvance(text));
      EXPECT_EQ(cache.advance(text, font), QFontMetricsF(font).horizontalAdvance(text));
    }
  }
}

// The least recently used entry goes first; one in use stays.
TEST(TextLineCache, KeepsTheRecentlyUsedWhenFull) {
  TextLineCache cache(2);
  QImage image(100, 20, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  const QRectF rect(0, 0, 100, 20);
  const QFont font = ui_font(14);
  cache.draw_elided(painter, rect, QStringLiteral("a"), font);
  cache.draw_elided(painter, rect, QStringLiteral("b"), font);
  cache.draw_elided(painter, rect, QStringLiteral("a"), font);
  cache.draw_elided(painter, rect, QStringLiteral("c"), font);  // "b" goes
  EXPECT_EQ(cache.size(), 2U);
  const std::size_t shaped = cache.shaped();
  cache.draw_elided(painter, rect, QStringLiteral("a"), font);
  EXPECT_EQ(cache.shaped(), shaped);
  cache.draw_elided(painter, rect, QStringLiteral("b"), font);
  EXPECT_EQ(cache.shaped(), shaped + 1);
}

}  // namespace
}  // namespace sv::ui
