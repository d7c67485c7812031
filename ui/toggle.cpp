/*
 * Implements a checkbox and a sliding switch whose value changes only through set_checked. A click
 * leaves the state alone and passes the opposite value to the handler, which may call set_checked
 * in answer. set_checked updates the Qt state and then calls checked_changed, where the switch
 * starts its knob slide. Sizes and colours are worked out anew from the theme and the current
 * state at each size request and paint.
 */
#include "ui/toggle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <chrono>
#include <cmath>

#include "ui/icon.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

constexpr std::chrono::milliseconds kKnobSlide{150};

// Zero stands for no label, whether it is unset or empty; both sizeHint methods then leave out the
// gap and the line height too.
int label_width(const QFont& font, const std::optional<QString>& label) {
  if (!label || label->isEmpty()) return 0;
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(*label)));
}

}  // namespace

CheckboxStyle checkbox_style(bool checked, bool enabled, bool hovered) {
  const Palette& p = theme_palette();
  CheckboxStyle style{text_size_font(TextSize::Small),
                      rems(line_height_rems(TextSize::Small)),
                      rems(1.0F),
                      rems(0.25F),
                      rems(0.5F),
                      p.bg_container,
                      hovered ? p.primary : p.control_border,
                      p.light_solid,
                      enabled ? p.text : p.disabled};
  // Later blocks override earlier ones: checked replaces the fill and border, and disabled, coming
  // last, wins over both checked and hovered.
  if (checked) {
    style.box_fill = hovered ? p.primary_hover : p.primary;
    style.box_border = style.box_fill;
  }
  if (!enabled) {
    style.box_fill = checked ? p.disabled : p.fill_tertiary;
    style.box_border = p.border;
    style.mark = p.quaternary;
  }
  return style;
}

// Hover counts only while enabled. The knob inset is a fixed 2 px and does not scale with the rem
// size, unlike the other measures.
SwitchStyle switch_style(bool small, bool enabled, bool hovered) {
  const Palette& p = theme_palette();
  return {text_size_font(TextSize::Small),
          rems(line_height_rems(TextSize::Small)),
          rems(small ? 1.75F : 2.75F),
          rems(small ? 1.0F : 1.375F),
          2.0F,
          rems(0.5F),
          enabled && hovered ? p.primary_hover : p.primary,
          enabled && hovered ? p.secondary : p.control_border,
          p.white,
          enabled ? p.text : p.disabled,
          enabled ? 1.0F : 0.5F};
}

ToggleBase::ToggleBase(const QString& id, QWidget* parent) : QCheckBox(parent) {
  setObjectName(id);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // nextCheckState does nothing, so isChecked() is still the value from before the click and its
    // negation is what the user asked for.
    if (on_click_) on_click_(!isChecked());
  });
  // A theme can change fonts and rem sizes as well as colours, so the layout has to ask for the
  // size again besides repainting.
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] {
    updateGeometry();
    update();
  });
}

void ToggleBase::set_checked(bool checked) {
  // Setting the same value again is a no-op, so a caller may repeat its state freely without
  // restarting the switch's slide.
  if (checked == isChecked()) return;
  setChecked(checked);
  // Must follow setChecked, because the override in Switch reads isChecked() to find where the
  // knob is going.
  checked_changed();
  update();
}

void ToggleBase::set_disabled(bool disabled) {
  setEnabled(!disabled);
  setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void ToggleBase::set_label(std::optional<QString> label) {
  label_ = std::move(label);
  refresh_accessible_name();
  updateGeometry();
  update();
}

void ToggleBase::set_accessible_label(std::optional<QString> label) {
  accessible_label_ = std::move(label);
  refresh_accessible_name();
}

void ToggleBase::set_on_click(ToggleHandler on_click) { on_click_ = std::move(on_click); }

// The accessible label wins over the visible one whenever it is set, even if it is empty; with
// neither, the name is empty.
void ToggleBase::refresh_accessible_name() {
  setAccessibleName(accessible_label_.value_or(label_.value_or(QString())));
}

CheckboxStyle Checkbox::style_record() const {
  return checkbox_style(isChecked(), isEnabled(), underMouse());
}

QSize Checkbox::sizeHint() const {
  const CheckboxStyle style = style_record();
  const int labelled = label_width(style.font, label());
  const int box = static_cast<int>(std::lround(style.box));
  if (labelled == 0) return {box, box};
  const int height = std::max(box, static_cast<int>(std::lround(style.line_height)));
  return {box + static_cast<int>(std::lround(style.gap)) + labelled, height};
}

void Checkbox::paintEvent(QPaintEvent*) {
  const CheckboxStyle style = style_record();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset makes the 1 px outline cover whole pixels: a 16 px box gives a 15 px
  // rectangle from 0.5, whose stroke spans 0 to 16.
  const QRectF box(0.5, (height() - style.box) / 2.0 + 0.5, style.box - 1, style.box - 1);
  painter.setPen(QPen(hasFocus() ? theme_palette().primary : style.box_border, 1));
  painter.setBrush(style.box_fill);
  painter.drawRoundedRect(box, style.radius, style.radius);
  if (isChecked()) {
    // The mark takes three quarters of the box, 12 px in a 16 px one, and is drawn at x = 8 - 6 =
    // 2. Rounding the position to whole units keeps the pixmap from being smeared between pixels.
    const int mark = static_cast<int>(std::lround(style.box * 0.75F));
    const QPixmap pixmap =
        icon_pixmap(icon_asset_path(IconName::Check), mark, style.mark, devicePixelRatioF());
    painter.drawPixmap(QPointF(std::round(box.center().x() - mark / 2.0),
                               std::round(box.center().y() - mark / 2.0)),
                       pixmap);
  }
  if (label() && !label()->isEmpty()) {
    painter.setFont(style.font);
    painter.setPen(style.label);
    painter.drawText(QRectF(style.box + style.gap, 0, width(), height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, *label());
  }
}

Switch::Switch(const QString& id, QWidget* parent) : ToggleBase(id, parent) {}

void Switch::set_small(bool small) {
  small_ = small;
  updateGeometry();
  update();
}

SwitchStyle Switch::style_record() const { return switch_style(small_, isEnabled(), underMouse()); }

// Runs only after a real change of value. The slide starts from the knob's present position, so
// turning back midway causes no jump: from 0.4 to 0, the knob is at 0.2 when t is 0.5.
void Switch::checked_changed() {
  // Stopping comes before the visibility check too, or a running slide could overwrite the
  // position set directly for a hidden switch.
  AnimationDriver::instance().stop(slide_);
  const float from = knob_position_;
  const float to = isChecked() ? 1.0F : 0.0F;
  if (!isVisible()) {  // nothing to watch slide
    knob_position_ = to;
    return;
  }
  slide_ = AnimationDriver::instance().start(this, kKnobSlide, [this, from, to](float t) {
    knob_position_ = from + (to - from) * t;
    update();
  });
}

QSize Switch::sizeHint() const {
  const SwitchStyle style = style_record();
  const int track_width = static_cast<int>(std::lround(style.track_width));
  const int track_height = static_cast<int>(std::lround(style.track_height));
  const int labelled = label_width(style.font, label());
  if (labelled == 0) return {track_width, track_height};
  const int height = std::max(track_height, static_cast<int>(std::lround(style.line_height)));
  return {track_width + static_cast<int>(std::lround(style.gap)) + labelled, height};
}

void Switch::paintEvent(QPaintEvent*) {
  const SwitchStyle style = style_record();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(style.disabled_opacity);
  const QRectF track(0, (height() - style.track_height) / 2.0, style.track_width,
                     style.track_height);
  const qreal radius = style.track_height / 2.0;
  painter.setPen(Qt::NoPen);
  // The track takes its new colour at once, while the knob is still sliding.
  painter.setBrush(isChecked() ? style.track_on : style.track_off);
  painter.drawRoundedRect(track, radius, radius);
  if (hasFocus()) {
    painter.setPen(QPen(theme_palette().primary_border, 2));
    painter.setBrush(Qt::NoBrush);
    // Pulling the outline in by 1 px, half its pen width, keeps the focus ring inside the track's
    // edge.
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.setPen(Qt::NoPen);
  }
  // For a 44 by 22 track the knob is 22 - 4 = 18 px and travels 44 - 4 - 18 = 22 px, so its left
  // edge goes from 2 to 24, leaving the same 2 px on the right.
  const qreal knob = style.track_height - 2 * style.knob_inset;
  const qreal travel = style.track_width - 2 * style.knob_inset - knob;
  painter.setBrush(style.knob);
  painter.drawEllipse(QRectF(track.left() + style.knob_inset + travel * knob_position_,
                             track.top() + style.knob_inset, knob, knob));
  // The label already has the disabled colour, so it is drawn at full opacity; otherwise it would
  // be dimmed twice.
  painter.setOpacity(1.0);
  if (label() && !label()->isEmpty()) {
    painter.setFont(style.font);
    painter.setPen(style.label);
    painter.drawText(QRectF(style.track_width + style.gap, 0, width(), height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, *label());
  }
}

}  // namespace sv::ui
