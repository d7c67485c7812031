/*
 * Measures and paints a one-line label. sizeHint and paintEvent both build their style afresh
 * through tag_style, so the measured and the painted box agree and a theme change needs no stored
 * values updated.
 */
#include "ui/tag.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/fonts.h"
#include "ui/theme.h"

namespace sv::ui {

TagStyle tag_style(TagKind kind) {
  // The kind's number is the index into the theme's tag colours, so both must keep the same order.
  return {ui_font(rems(0.75F)), rems(1.25F), rems(0.4375F),
          rems(0.25F),          1.0F,        theme_colors().tag[static_cast<std::size_t>(kind)]};
}

Tag::Tag(QString text, TagKind kind, QWidget* parent)
    : ThemedWidget(parent), text_(std::move(text)), kind_(kind) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Tag::set_text(QString text) {
  text_ = std::move(text);
  updateGeometry();
  update();
}

void Tag::set_kind(TagKind kind) {
  // Font and measures are the same for each kind, so a repaint is enough.
  kind_ = kind;
  update();
}

QSize Tag::sizeHint() const {
  const TagStyle style = tag_style(kind_);
  const qreal text_width = QFontMetricsF(style.font).horizontalAdvance(text_);
  const qreal width = text_width + 2 * (style.padding_x + style.border_width);
  const qreal height = style.line_height + 2 * style.border_width;
  // Rounded up, so that a fractional text width is not cut off.
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void Tag::paintEvent(QPaintEvent*) {
  const TagStyle style = tag_style(kind_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path: at 0.5 px inwards, a 1 px border fills exactly the outermost
  // pixels.
  const qreal inset = style.border_width / 2.0;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  painter.setPen(QPen(style.colors.border, style.border_width));
  painter.setBrush(style.colors.fill);
  painter.drawRoundedRect(box, style.radius, style.radius);
  painter.setFont(style.font);
  painter.setPen(style.colors.text);
  painter.drawText(QRectF(rect()).adjusted(style.padding_x + style.border_width, 0,
                                           -(style.padding_x + style.border_width), 0),
                   Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace sv::ui
