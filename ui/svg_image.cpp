/*
 * Limits requested image sizes and recolours rendered drawings by painting over their alpha.
 */
#include "ui/svg_image.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace sv::ui {

QSize svg_image_size(QSize device_size) {
  if (device_size.width() <= 0 || device_size.height() <= 0) return {};
  const int longest = std::max(device_size.width(), device_size.height());
  if (longest <= kMaxSvgImageSide) return device_size;
  // A request of 8192 x 4096 has scale 0.5 and gives 4096 x 2048. A very thin one would round its
  // short side to 0, so that side is held at 1.
  const double scale = static_cast<double>(kMaxSvgImageSide) / longest;
  return {std::max(1, static_cast<int>(std::lround(device_size.width() * scale))),
          std::max(1, static_cast<int>(std::lround(device_size.height() * scale)))};
}

QImage render_svg_mask(const QByteArray& svg, QSize device_size, const QColor& color) {
  QImage image = render_svg_image(svg, device_size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  // SourceIn keeps the fill only in proportion to the alpha already there.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

}  // namespace sv::ui
