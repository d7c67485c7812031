#include "ui/inline_icon.h"

#include <cmath>

#include <QImage>
#include <QSvgRenderer>

namespace sv::ui {

const QByteArray kWarningGlyphSvg = QByteArrayLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="64 64 896 896"><path fill-rule="evenodd" )"
    R"(d="M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896zM488 288h48a8 8 0 0 1 8 8v272a8 8 0 0 1)"
    R"( -8 8h-48a8 8 0 0 1-8-8V296a8 8 0 0 1 8-8zM512 640a48 48 0 1 0 0 96a48 48 0 1 0 0-96z"/></svg>)");

void paint_inline_svg(QPainter& painter, const QRectF& box, const QByteArray& svg,
                      const QColor& color) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid() || box.isEmpty()) return;
  const qreal ratio = painter.device()->devicePixelRatioF();
  const int width = static_cast<int>(std::ceil(box.width() * ratio));
  const int height = static_cast<int>(std::ceil(box.height() * ratio));
  QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter mask_painter(&mask);
    mask_painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&mask_painter, QRectF(0, 0, width, height));
    mask_painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    mask_painter.fillRect(mask.rect(), color);
  }
  mask.setDevicePixelRatio(ratio);
  painter.drawImage(box.topLeft(), mask);
}

}  // namespace sv::ui
