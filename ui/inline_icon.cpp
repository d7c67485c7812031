/*
 * Paints SVG text held in memory: the glyph is rasterised as a tinted mask in device pixels and
 * drawn at the box's corner in logical ones.
 */
#include "ui/inline_icon.h"

#include <cmath>

#include <QImage>

#include "ui/svg_image.h"

namespace sv::ui {

const QByteArray kWarningGlyphSvg = QByteArrayLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="64 64 896 896"><path fill-rule="evenodd" )"
    R"(d="M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896zM488 288h48a8 8 0 0 1 8 8v272a8 8 0 0 1)"
    R"( -8 8h-48a8 8 0 0 1-8-8V296a8 8 0 0 1 8-8zM512 640a48 48 0 1 0 0 96a48 48 0 1 0 0-96z"/></svg>)");

void paint_inline_svg(QPainter& painter, const QRectF& box, const QByteArray& svg,
                      const QColor& color) {
  if (box.isEmpty()) return;
  const qreal ratio = painter.device()->devicePixelRatioF();
  // Rounded up so that a fractional box is fully covered: 10.5 logical pixels at a ratio of 1.5
  // are 15.75, so 16.
  const int width = static_cast<int>(std::ceil(box.width() * ratio));
  const int height = static_cast<int>(std::ceil(box.height() * ratio));
  QImage mask = render_svg_mask(svg, QSize(width, height), color);
  if (mask.isNull()) return;
  // Without the ratio the mask would be drawn at its device size, twice too large at 2.0.
  mask.setDevicePixelRatio(ratio);
  painter.drawImage(box.topLeft(), mask);
}

}  // namespace sv::ui
