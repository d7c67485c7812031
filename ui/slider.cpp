/*
 * Adapts a stock horizontal Qt slider to 8-bit values and paints it in the theme's colours.
 * Numbers are rounded or clamped to the bounds on their way in and out, and Qt's own valueChanged
 * is the one source of value_edited, filtered by setting_ so that a change made through set_value
 * stays silent. Colours and lengths are worked out anew for each paint, so a change of theme needs
 * only a new layout and a repaint.
 */
#include "ui/slider.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

#include "ui/theme.h"

namespace sv::ui {

std::uint8_t clamp_integer(std::uint8_t value, std::uint8_t min, std::uint8_t max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

std::uint8_t integer_slider_round(double number, std::uint8_t min, std::uint8_t max) {
  const double rounded = std::round(number);  // halves away from zero
  // NaN is caught first because std::clamp would pass it through, and casting NaN or a number
  // outside 0..255 to an 8-bit integer is undefined. For bounds 0..100, 300 becomes 255 here and
  // 100 in the next step.
  const auto limited = std::isnan(rounded)
                           ? std::uint8_t{0}
                           : static_cast<std::uint8_t>(std::clamp(rounded, 0.0, 255.0));
  // With crossed bounds the lower one wins: min 60 and max 20 give the range 60..60, so every
  // number returns 60.
  return clamp_integer(limited, min, std::max(min, max));
}

SliderStyle slider_style(bool enabled, bool hovered) {
  const Palette& p = theme_palette();
  return {rems(0.25F),
          rems(0.875F),
          2.0F,
          hovered && enabled ? p.fill : p.fill_secondary,
          !enabled  ? p.quaternary
          : hovered ? p.primary_hover
                    : p.primary,
          p.bg_elevated,
          !enabled  ? p.quaternary
          : hovered ? p.primary_hover
                    : p.primary};
}

IntegerSlider::IntegerSlider(const QString& id, const QString& label, std::uint8_t min,
                             std::uint8_t max, std::uint8_t initial, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), min_(min), max_(max) {
  setObjectName(id);
  setAccessibleName(label);
  // Makes Qt repaint when the pointer enters or leaves, which the hover colours depend on.
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setRange(min, max);
  setSingleStep(1);
  // A tenth of the range, but at least 1: 0..100 pages by 10, while 0..5 would divide to 0 and
  // page nowhere.
  setPageStep(std::max(1, (max - min) / 10));
  // Comes after setRange, since QSlider would otherwise limit the value to its default range, and
  // before the connection below, so the initial value is not reported.
  set_value(initial);
  connect(this, &QAbstractSlider::valueChanged, this, [this](int value) {
    // setValue emits valueChanged before it returns, so setting_ is still true here for changes
    // made by set_value.
    if (!setting_) Q_EMIT value_edited(static_cast<std::uint8_t>(value));
  });
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] {
    updateGeometry();
    update();
  });
}

std::uint8_t IntegerSlider::integer_value() const {
  return integer_slider_round(value(), min_, max_);
}

void IntegerSlider::set_value(std::uint8_t value) {
  setting_ = true;
  setValue(clamp_integer(value, min_, max_));
  setting_ = false;
}

void IntegerSlider::set_width_rems(float width) {
  width_rems_ = width;
  updateGeometry();
}

SliderStyle IntegerSlider::style_record() const {
  // A drag can carry the pointer off the widget; isSliderDown keeps the hover colours until the
  // button is released.
  return slider_style(isEnabled(), underMouse() || isSliderDown());
}

QSize IntegerSlider::sizeHint() const {
  return {static_cast<int>(std::lround(rems(width_rems_))),
          static_cast<int>(std::lround(rems(1.5F)))};
}

QSize IntegerSlider::minimumSizeHint() const {
  return {static_cast<int>(rems(2.0F)), sizeHint().height()};
}

// Fusion keeps the handling of pointer and keys; only the drawing is ours,
// with the thumb where Fusion's hit test puts its handle.
void IntegerSlider::paintEvent(QPaintEvent*) {
  const SliderStyle style = style_record();
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle =
      this->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = style.thumb / 2;
  const qreal centre_y = height() / 2.0;
  // QRect::center gives a pixel index, and the half moves it to that pixel's middle: a handle at x
  // 10, 15 wide, has centre 17 and so 17.5.
  const qreal centre_x = handle.center().x() + 0.5;
  const QRectF track(radius, centre_y - style.track_height / 2, width() - 2 * radius,
                     style.track_height);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.track);
  painter.drawRoundedRect(track, style.track_height / 2, style.track_height / 2);
  painter.setBrush(style.track_active);
  painter.drawRoundedRect(
      QRectF(track.left(), track.top(), centre_x - track.left(), track.height()),
      style.track_height / 2, style.track_height / 2);
  painter.setPen(QPen(style.thumb_ring, style.thumb_border));
  painter.setBrush(style.thumb_fill);
  // The pen straddles the outline, so the radius gives up half the border: a 14 pixel thumb with a
  // 2 pixel border is drawn at radius 6 and still reaches out to 7.
  const qreal r = radius - style.thumb_border / 2;
  painter.drawEllipse(QPointF(centre_x, centre_y), r, r);
}

}  // namespace sv::ui
