#include "ui/scrollbar.h"

#include <QPainter>
#include <cmath>

#include "ui/theme.h"

namespace sv::ui {

ScrollbarStyle scrollbar_style(bool hovered) {
  const Palette& p = theme_palette();
  return {rems(0.625F), rems(0.375F), hovered ? p.tertiary : p.quaternary};
}

ListScrollbar::ListScrollbar(const QString& id, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent) {
  setObjectName(id);
  setAttribute(Qt::WA_Hover);
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] {
    updateGeometry();
    update();
  });
}

ScrollbarStyle ListScrollbar::style_record() const {
  return scrollbar_style(underMouse() || isSliderDown());
}

// The thumb spans the track in proportion to the visible part, at least
// 2 rem long; Fusion's own arrow buttons are not shown.
QRect ListScrollbar::thumb_rect() const {
  const int span = maximum() - minimum() + pageStep();
  if (maximum() <= minimum() || span <= 0) return {};
  const int track = height();
  const int length = std::max(static_cast<int>(std::lround(rems(2.0F))),
                              static_cast<int>(std::lround(double(track) * pageStep() / span)));
  const int travel = std::max(0, track - length);
  const int offset = static_cast<int>(
      std::lround(double(travel) * (value() - minimum()) / (maximum() - minimum())));
  return {0, offset, width(), std::min(length, track)};
}

QSize ListScrollbar::sizeHint() const {
  return {static_cast<int>(std::lround(style_record().width)), static_cast<int>(rems(6.0F))};
}

void ListScrollbar::paintEvent(QPaintEvent*) {
  const QRect thumb = thumb_rect();
  if (thumb.isEmpty()) return;
  const ScrollbarStyle style = style_record();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.thumb_color);
  const qreal x = (width() - style.thumb) / 2.0;
  const QRectF drawn(x, thumb.top() + 2, style.thumb, thumb.height() - 4);
  painter.drawRoundedRect(drawn, style.thumb / 2, style.thumb / 2);
}

}  // namespace sv::ui
