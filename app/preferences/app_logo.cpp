/*
 * Renders the logo drawing on first use and hands out the same image from then on.
 */
#include "app/preferences/app_logo.h"

#include "ui/asset_source.h"
#include "ui/svg_image.h"

namespace sv::app::preferences {

const QImage& app_logo_image() {
  static const QImage logo = [] {
    const auto drawing = ui::asset_load(QStringLiteral("icons/app-logo.svg"));
    QImage image;
    if (drawing.bytes) image = ui::render_svg_image(*drawing.bytes, {kAppLogoSize, kAppLogoSize});
    // Covers a missing drawing and a failed rendering alike: callers then get a transparent image
    // of the usual size.
    if (image.isNull()) {
      image = QImage(kAppLogoSize, kAppLogoSize, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
    }
    return image;
  }();
  return logo;
}

}  // namespace sv::app::preferences
