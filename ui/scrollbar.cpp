/*
 * Draws a scroll bar as a bare rounded thumb. thumb_rect works out the thumb's box from
 * QScrollBar's range, page step and value, and paintEvent draws a slightly smaller shape inside
 * it. Sizes and colours are read from the theme at each call, so a theme change needs only a new
 * layout and a repaint.
 */
#include "ui/scrollbar.h"

#include <QPainter>
#include <cmath>

#include "ui/theme.h"

namespace sv::ui {

ScrollbarStyle scrollbar_style(bool hovered) {
  const Palette& p = theme_palette();
  return {rems(0.625F), rems(0.375F), hovered ? p.tertiary : p.quaternary};
}

ListScrollbar::ListScrollbar(const QString& id, QWidget* parent, Qt::Orientation orientation)
    : QScrollBar(orientation, parent) {
  setObjectName(id);
  // Makes Qt repaint on enter and leave, which the hover colour depends on.
  setAttribute(Qt::WA_Hover);
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] {
    updateGeometry();
    update();
  });
}

// A held slider counts as hovered, so the colour stays when a drag leaves the bar.
ScrollbarStyle ListScrollbar::style_record() const {
  return scrollbar_style(underMouse() || isSliderDown());
}

// The thumb spans the track in proportion to the visible part, at least
// 2 rem long; Fusion's own arrow buttons are not shown.
QRect ListScrollbar::thumb_rect() const {
  const int span = maximum() - minimum() + pageStep();
  // Nothing to scroll gives an empty box, which paintEvent skips; it also keeps the divisions
  // below from dividing by zero.
  if (maximum() <= minimum() || span <= 0) return {};
  const bool vertical = orientation() == Qt::Vertical;
  const int track = vertical ? height() : width();
  // With a track of 100, range 0 to 1900, page step 100 and 16 pixel rems, the share is 5 pixels,
  // raised to 32. That leaves 68 to travel, so value 950 puts the thumb at 34.
  const int length = std::max(static_cast<int>(std::lround(rems(2.0F))),
                              static_cast<int>(std::lround(double(track) * pageStep() / span)));
  const int travel = std::max(0, track - length);
  const int offset = static_cast<int>(
      std::lround(double(travel) * (value() - minimum()) / (maximum() - minimum())));
  if (!vertical) return {offset, 0, std::min(length, track), height()};
  return {0, offset, width(), std::min(length, track)};
}

QSize ListScrollbar::sizeHint() const {
  const int across = static_cast<int>(std::lround(style_record().width));
  const int along = static_cast<int>(rems(6.0F));
  if (orientation() == Qt::Horizontal) return {along, across};
  return {across, along};
}

void ListScrollbar::paintEvent(QPaintEvent*) {
  const QRect thumb = thumb_rect();
  if (thumb.isEmpty()) return;
  const ScrollbarStyle style = style_record();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.thumb_color);
  const QRectF drawn =
      orientation() == Qt::Vertical
          ? QRectF((width() - style.thumb) / 2.0, thumb.top() + 2, style.thumb, thumb.height() - 4)
          : QRectF(thumb.left() + 2, (height() - style.thumb) / 2.0, thumb.width() - 4,
                   style.thumb);
  painter.drawRoundedRect(drawn, style.thumb / 2, style.thumb / 2);
}

}  // namespace sv::ui
