#include "app/preferences/app_logo.h"

#include <QPainter>
#include <QSvgRenderer>

#include "ui/asset_source.h"

namespace sv::app::preferences {

const QImage& app_logo_image() {
  static const QImage logo = [] {
    QImage image(kAppLogoSize, kAppLogoSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto drawing = ui::asset_load(QStringLiteral("icons/app-logo.svg"));
    if (drawing.bytes) {
      QSvgRenderer renderer(*drawing.bytes);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter, QRectF(0, 0, kAppLogoSize, kAppLogoSize));
    }
    return image;
  }();
  return logo;
}

}  // namespace sv::app::preferences
