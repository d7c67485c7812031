#include "ui/chip_button.h"

#include <algorithm>
#include <cmath>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/theme.h"

namespace sv::ui {

ChipButtonStyle chip_button_style() {
  const ThemeColors& colors = theme_colors();
  return {text_size_font(TextSize::XSmall),
          rems(1.5F),
          rems(0.5F),
          rems(0.375F),
          rems(0.3125F),
          colors.palette.secondary,
          colors.palette.fill_secondary,
          colors.key_hint,
          0.45F};
}

ChipButton::ChipButton(const QString& id, QString label, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(id);
  setText(std::move(label));
  setAccessibleName(text());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipButton::set_label(QString label) {
  if (label == text()) return;
  setText(std::move(label));
  setAccessibleName(text());
  updateGeometry();
  update();
}

void ChipButton::set_hint(std::optional<QString> hint) {
  if (hint == hint_) return;
  hint_ = std::move(hint);
  updateGeometry();
  update();
}

float ChipButton::hint_width(const ChipButtonStyle& style) const {
  if (!hint_) return 0;
  QFont font = style.font;
  font.setWeight(QFont::DemiBold);
  const float text = static_cast<float>(QFontMetricsF(font).horizontalAdvance(*hint_));
  return std::max(rems(1.0F), text + rems(0.5F));
}

QSize ChipButton::sizeHint() const {
  const ChipButtonStyle style = chip_button_style();
  const float label = static_cast<float>(QFontMetricsF(style.font).horizontalAdvance(text()));
  const float hint = hint_width(style);
  const float width = 2 * style.padding_x + label + (hint > 0 ? style.gap + hint : 0);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(style.height))};
}

void ChipButton::paintEvent(QPaintEvent*) {
  const ChipButtonStyle style = chip_button_style();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(style.disabled_opacity);
  const QRectF box = rect();
  if ((hovered_ || isDown()) && isEnabled()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.hover_fill);
    painter.drawRoundedRect(box, style.radius, style.radius);
  }
  const float hint = hint_width(style);
  const QRectF label(box.left() + style.padding_x, box.top(),
                     box.width() - 2 * style.padding_x - (hint > 0 ? hint + style.gap : 0),
                     box.height());
  painter.setFont(style.font);
  painter.setPen(style.text);
  painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(style.font).elidedText(text(), Qt::ElideRight, label.width()));
  if (hint > 0) {
    const float size = rems(1.0F);
    const QRectF badge(box.right() - style.padding_x - hint, box.center().y() - size / 2, hint,
                       size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.hint.background);
    painter.drawRoundedRect(badge, rems(0.25F), rems(0.25F));
    QFont font = style.font;
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(style.hint.foreground);
    painter.drawText(badge, Qt::AlignCenter, *hint_);
  }
}

void ChipButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ChipButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void ChipButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QAbstractButton::changeEvent(event);
}

}  // namespace sv::ui
