/*
 * Renders SVG assets as single-colour pixmaps and paints them centred in a fixed-size widget.
 * icon_pixmap() puts a process-wide cache in front of render_icon(), so a paint normally costs one
 * lookup. The cache has no lock and holds QPixmaps, so it belongs to the GUI thread.
 */
#include "ui/icon.h"

#include <cmath>
#include <numbers>

#include <QCache>
#include <QPainter>

#include "ui/asset_source.h"
#include "ui/svg_image.h"
#include "ui/theme.h"

namespace sv::ui {

namespace {

// Entries are inserted at the default cost of 1, so this limit is a number of pixmaps.
constexpr int kCacheEntries = 512;

QString cache_key(const QString& path, int size, const QColor& color, qreal dpr) {
  return QStringLiteral("%1|%2|%3|%4").arg(path).arg(size).arg(color.rgba64().toArgb32()).arg(dpr);
}

}  // namespace

QImage render_icon(const QString& asset_path, int size, const QColor& color,
                   qreal device_pixel_ratio) {
  if (size <= 0) return {};
  const AssetLoad load = asset_load(asset_path);
  if (!load.bytes) return {};
  // Rounded up so that a fractional scale does not lose the last pixel: 16 at 1.1 gives 18.
  const int device_size = static_cast<int>(std::ceil(size * device_pixel_ratio));
  QImage image = render_svg_mask(*load.bytes, QSize(device_size, device_size), color);
  if (image.isNull()) return {};
  image.setDevicePixelRatio(device_pixel_ratio);
  return image;
}

QPixmap icon_pixmap(const QString& asset_path, int size, const QColor& color,
                    qreal device_pixel_ratio) {
  static QCache<QString, QPixmap> cache(kCacheEntries);
  const QString key = cache_key(asset_path, size, color, device_pixel_ratio);
  if (const QPixmap* cached = cache.object(key)) return *cached;
  auto* pixmap =
      new QPixmap(QPixmap::fromImage(render_icon(asset_path, size, color, device_pixel_ratio)));
  // Copied before the insert, because the cache then owns the pointer and may delete it. An empty
  // result is cached as well.
  const QPixmap result = *pixmap;
  cache.insert(key, pixmap);
  return result;
}

QString IconSource::asset_path() const { return kind == Kind::Path ? path : icon_asset_path(name); }

Icon::Icon(IconSource source, QWidget* parent) : ThemedWidget(parent), source_(std::move(source)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (source_.kind == IconSource::Kind::Rotated) rotation_ = source_.rotation;
}

void Icon::set_source(IconSource source) {
  source_ = std::move(source);
  // A source of another kind leaves the current angle in place.
  if (source_.kind == IconSource::Kind::Rotated) rotation_ = source_.rotation;
  update();
}

void Icon::set_size_rems(std::optional<float> size) {
  size_rems_ = size;
  // The size hint depends on this value; colour and rotation need only a repaint.
  updateGeometry();
  update();
}

void Icon::set_color(std::optional<QColor> color) {
  color_ = color;
  update();
}

void Icon::set_rotation(std::optional<float> radians) {
  rotation_ = radians;
  update();
}

// Both sizeHint() and paintEvent() resolve the defaults here, so the reserved and the painted size
// agree.
IconStyle Icon::style_record() const {
  const int size = static_cast<int>(std::lround(rems(size_rems_.value_or(kDefaultIconRems))));
  return {size, color_.value_or(palette().color(QPalette::WindowText))};
}

QSize Icon::sizeHint() const {
  const int size = style_record().size_px;
  return {size, size};
}

void Icon::paintEvent(QPaintEvent*) {
  const IconStyle style = style_record();
  const QPixmap pixmap =
      icon_pixmap(source_.asset_path(), style.size_px, style.color, devicePixelRatioF());
  if (pixmap.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  // QPainter takes degrees. The origin is already at the centre, so the icon turns in place.
  if (rotation_) painter.rotate(*rotation_ * 180.0 / std::numbers::pi);
  painter.drawPixmap(QPointF(-style.size_px / 2.0, -style.size_px / 2.0), pixmap);
}

}  // namespace sv::ui
