// SVG drawings rendered by Qt Svg.
#include <QPainter>
#include <QSvgRenderer>

#include "ui/svg_image.h"

namespace sv::ui {

QImage render_svg_image(const QByteArray& svg, QSize device_size) {
  const QSize size = svg_image_size(device_size);
  if (size.isEmpty()) return {};
  QSvgRenderer renderer(svg);
  // Bytes that Qt Svg cannot load end here, before an image is allocated.
  if (!renderer.isValid()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, and the drawing may not cover all of it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Without this the drawing would be stretched to the whole rectangle.
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

}  // namespace sv::ui
