/*
 * Paints two kinds of small pill: one with an icon, a label and a key hint, and one that frames a
 * shortcut's text in colours chosen by its state. Both keep their text in the base class and
 * repeat it as the accessible name. Size hints and painting fetch the style anew each time and
 * must use the same widths, or labels would be elided at their natural size. Setters that can
 * change the width also call `updateGeometry()`; those that change only colours just repaint.
 */
#include "ui/chip_button.h"

#include <algorithm>
#include <cmath>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/theme.h"

namespace sv::ui {

// The values fill the fields by position, so their order must follow the struct. A hovered normal
// chip and a resting active one share the same fill and differ only in the colour of their text
// and icon.
ChipButtonStyle chip_button_style() {
  const ThemeColors& colors = theme_colors();
  return {text_size_font(TextSize::XSmall),
          rems(1.5F),
          rems(0.5F),
          rems(0.375F),
          rems(0.3125F),
          colors.palette.secondary,
          colors.palette.fill_secondary,
          colors.palette.text,
          colors.palette.fill_secondary,
          colors.palette.fill,
          rems(1.0F),
          colors.key_hint,
          0.45F};
}

ChipButton::ChipButton(const QString& id, QString label, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(id);
  setText(std::move(label));
  setAccessibleName(text());
  setCursor(Qt::PointingHandCursor);
  // A chip never takes the keyboard focus, so clicking it leaves the focus where it was.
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

// Unlike the other setters it does not compare with the old value, so each call lays out and
// repaints.
void ChipButton::set_leading_icon(std::optional<IconSource> icon) {
  icon_ = std::move(icon);
  updateGeometry();
  update();
}

void ChipButton::set_state(ChipState state) {
  if (state == state_) return;
  state_ = state;
  // All states have the same size, so no new layout is needed.
  update();
}

void ChipButton::set_icon_only(bool icon_only) {
  if (icon_only == icon_only_) return;
  icon_only_ = icon_only;
  updateGeometry();
  update();
}

// The width of the hint's badge, or 0 without a hint, which callers take as the sign to leave out
// both badge and gap. The text is measured in the semi-bold weight it is painted in. At a rem of
// 16 px, a 5 px text gives max(16, 5 + 8) = 16, a square, and a 12 px text gives 20. An empty hint
// that is set still gets the 16 px badge.
float ChipButton::hint_width(const ChipButtonStyle& style) const {
  if (!hint_) return 0;
  QFont font = style.font;
  font.setWeight(QFont::DemiBold);
  const float text = static_cast<float>(QFontMetricsF(font).horizontalAdvance(*hint_));
  return std::max(rems(1.0F), text + rems(0.5F));
}

QSize ChipButton::sizeHint() const {
  const ChipButtonStyle style = chip_button_style();
  const float hint = hint_width(style);
  // Without an icon the icon-only flag has no effect and the label is measured; `paintEvent()`
  // makes the same choice. With an icon, the chip is 24 px wide alone and 2 * 8 + 16 + 6 + 20 = 58
  // px with a 20 px hint.
  if (icon_only_ && icon_) {
    // A square around the icon, widened by the hint.
    const float width =
        hint > 0 ? style.padding_x * 2 + style.icon + style.gap + hint : style.height;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(style.height))};
  }
  const float label = static_cast<float>(QFontMetricsF(style.font).horizontalAdvance(text()));
  const float icon = icon_ ? style.icon + style.gap : 0;
  // For example, icon, a 40 px label and a 20 px hint take 16 + 22 + 40 + 26 = 104 px.
  const float width = 2 * style.padding_x + icon + label + (hint > 0 ? style.gap + hint : 0);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(style.height))};
}

void ChipButton::paintEvent(QPaintEvent*) {
  const ChipButtonStyle style = chip_button_style();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so it dims fill, icon, label and badge alike.
  if (!isEnabled()) painter.setOpacity(style.disabled_opacity);
  const QRectF box = rect();
  const bool active = state_ == ChipState::Active;
  // A state of Hovered set by the owner shows even on a disabled chip; the real pointer counts
  // only while the chip is enabled.
  const bool hovered = state_ == ChipState::Hovered || ((hovered_ || isDown()) && isEnabled());
  // Stays unset for a normal chip at rest, which then shows whatever lies behind it.
  std::optional<QColor> fill;
  if (active) {
    fill = hovered ? style.active_hover : style.active_fill;
  } else if (hovered) {
    fill = style.hover_fill;
  }
  if (fill) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*fill);
    painter.drawRoundedRect(box, style.radius, style.radius);
  }
  const QColor ink = active ? style.active_text : style.text;
  const float hint = hint_width(style);
  float left = box.left() + style.padding_x;
  if (icon_) {
    const float size = style.icon;
    // An icon on its own is centred; next to a hint it starts at the padding, as it does before a
    // label.
    const float x = icon_only_ && hint <= 0 ? box.center().x() - size / 2 : left;
    const QPixmap pixmap = icon_pixmap(icon_->asset_path(), static_cast<int>(std::lround(size)),
                                       ink, devicePixelRatioF());
    painter.drawPixmap(QPointF(x, box.center().y() - size / 2), pixmap);
    left = x + size + style.gap;
  }
  if (!icon_only_ || !icon_) {
    // The label gets what is left between the icon and the hint. In the 104 px chip it starts at
    // 30 and has 104 - 8 - 26 - 30 = 40 px, just its own width. In a narrower chip the text is
    // elided, and the lower bound of 0 keeps the width from going negative.
    const QRectF label(
        left, box.top(),
        std::max(0.0, box.right() - style.padding_x - (hint > 0 ? hint + style.gap : 0) - left),
        box.height());
    painter.setFont(style.font);
    painter.setPen(ink);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(style.font).elidedText(text(), Qt::ElideRight, label.width()));
  }
  if (hint > 0) {
    const float size = rems(1.0F);
    // Placed from the right edge, so the badge keeps its place however short the label is.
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
  // Recorded even if the chip is disabled, since painting checks that itself; a chip enabled under
  // a resting pointer then lights up at once.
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
  // Reacts to the event rather than to a setter, so it also catches a chip disabled through its
  // parent.
  if (event->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QAbstractButton::changeEvent(event);
}

ShortcutChipStyle shortcut_chip_style(ShortcutChipState state) {
  const ThemeColors& colors = theme_colors();
  const Palette& palette = colors.palette;
  // Starts from the look of Default, and the switch replaces only what differs: Unset and Fixed,
  // for example, keep the normal border.
  ShortcutChipStyle style{.font = text_size_font(TextSize::Small),
                          .height = rems(1.75F),
                          .padding_x = rems(0.5F),
                          .radius = rems(0.375F),
                          .fill = colors.kbd.background,
                          .border = palette.control_border,
                          .text = colors.kbd.foreground,
                          .hover_fill = palette.fill_secondary};
  switch (state) {
    case ShortcutChipState::Default:
      break;
    case ShortcutChipState::Unset:
    case ShortcutChipState::Fixed:
      // No fill at all rather than a colour, so the background shows through inside the border.
      style.fill.reset();
      style.text = palette.tertiary;
      break;
    case ShortcutChipState::Changed:
    case ShortcutChipState::Recording:
      style.fill = palette.primary_bg;
      style.border = palette.primary_border;
      style.text = palette.primary_text;
      break;
    case ShortcutChipState::Danger:
      style.fill = palette.error_bg;
      style.border = palette.error_border;
      style.text = palette.error;
      break;
  }
  return style;
}

ShortcutChip::ShortcutChip(const QString& id, const QString& text, ShortcutChipState state,
                           QWidget* parent)
    : QAbstractButton(parent), state_(state) {
  setObjectName(id);
  setText(text);
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Called even though the flag is already false, because it also sets the mouse attribute, the
  // focus policy and the cursor to match.
  set_clickable(false);
}

void ShortcutChip::set_text(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  setAccessibleName(text);
  updateGeometry();
  update();
}

void ShortcutChip::set_state(ShortcutChipState state) {
  if (state == state_) return;
  state_ = state;
  update();
}

void ShortcutChip::set_clickable(bool clickable) {
  clickable_ = clickable;
  setAttribute(Qt::WA_TransparentForMouseEvents, !clickable);
  setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
  setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Once the chip lets the pointer through, no leave event can be relied on to clear the flag, and
  // the chip would come back hovered when made clickable again.
  if (!clickable) hovered_ = false;
  update();
}

QSize ShortcutChip::sizeHint() const {
  const ShortcutChipStyle style = shortcut_chip_style(state_);
  const qreal text_width = QFontMetricsF(style.font).horizontalAdvance(text());
  // At least as wide as high: a 10 px text needs 10 + 16 = 26 px but gets 28, while a 40 px text
  // gets 56.
  const qreal width = std::max<qreal>(style.height, text_width + 2 * style.padding_x);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(style.height))};
}

QSize ShortcutChip::minimumSizeHint() const {
  // A chip stretched by its row may also be narrowed down to its height.
  if (sizePolicy().horizontalPolicy() != QSizePolicy::Fixed) {
    return {static_cast<int>(std::lround(shortcut_chip_style(state_).height)), sizeHint().height()};
  }
  return sizeHint();
}

void ShortcutChip::paintEvent(QPaintEvent*) {
  const ShortcutChipStyle style = shortcut_chip_style(state_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inside, so that the 1 px border covers whole pixels at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(style.border, 1));
  painter.setBrush(style.fill ? QBrush(*style.fill) : QBrush(Qt::NoBrush));
  painter.drawRoundedRect(box, style.radius, style.radius);
  // Drawn after the normal fill and before the text, so it tints the chip without covering the
  // label. Keyboard focus gets the same look as the pointer, as no separate ring is drawn.
  if (clickable_ && (hovered_ || isDown() || hasFocus())) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.hover_fill);
    painter.drawRoundedRect(box, style.radius, style.radius);
  }
  painter.setFont(style.font);
  painter.setPen(style.text);
  const QRectF label = QRectF(rect()).adjusted(style.padding_x, 0, -style.padding_x, 0);
  // Elided to the space inside the padding, which matters when a row narrows the chip below its
  // size hint.
  painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetricsF(style.font).elidedText(text(), Qt::ElideRight, label.width()));
}

void ShortcutChip::enterEvent(QEnterEvent* event) {
  // An unclickable chip never becomes hovered, even if an enter event reaches it.
  hovered_ = clickable_;
  update();
  QAbstractButton::enterEvent(event);
}

void ShortcutChip::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace sv::ui
