/*
 * Builds a push button whose whole look comes from a style record computed from variant, size,
 * activity and selection. The setters store one value and end in `refresh()`, which syncs the
 * widget's state and asks for a new layout and paint; only the on-click setter skips it.
 * `sizeHint()` and `paintEvent()` each ask for a fresh record, so nothing themed is cached and a
 * theme change needs no more than a refresh. Being active, neither disabled nor loading, decides
 * the colours, the cursor and whether a click reaches the callback.
 */
#include "ui/button.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/fonts.h"
#include "ui/icon.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

// Lengths in rem, turned into pixels by `button_style()`.
struct SizeMetrics {
  float height;
  float padding_x;
  float radius;
  TextSize text;
};

SizeMetrics size_metrics(ButtonSize size) {
  switch (size) {
    case ButtonSize::XSmall:
      return {1.0F, 0.25F, 0.25F, TextSize::XSmall};
    case ButtonSize::Small:
      return {1.5F, 0.4375F, 0.25F, TextSize::Small};
    case ButtonSize::Medium:
      break;
  }
  // Medium breaks out of the switch to land here, so every path returns a value. With a rem of 16
  // px this is 32 px high, 15 px of padding and a 5 px radius.
  return {2.0F, 0.9375F, 0.3125F, TextSize::Small};
}

// Normal, hover and pressed colours of an active button.
std::array<ButtonColors, 3> active_colors(ButtonVariant variant, bool selected, const Palette& p) {
  // `selected` changes only the Ghost and Default looks; the other variants ignore it.
  const QColor none(Qt::transparent);
  switch (variant) {
    case ButtonVariant::Primary:
      return {{{p.primary, p.primary, p.light_solid},
               {p.primary_hover, p.primary_hover, p.light_solid},
               {p.primary_active, p.primary_active, p.light_solid}}};
    case ButtonVariant::Danger:
      return {{{p.error, p.error, p.light_solid},
               {p.error_hover, p.error_hover, p.light_solid},
               {p.error_active, p.error_active, p.light_solid}}};
    case ButtonVariant::DangerOutline:
      return {{{p.bg_container, p.error, p.error},
               {p.bg_container, p.error_hover, p.error_hover},
               {p.bg_container, p.error_active, p.error_active}}};
    // A selected ghost keeps one fill in all three states and answers the pointer by its text
    // colour alone, while an unselected one keeps its text and changes the fill.
    case ButtonVariant::Ghost:
      if (selected) {
        return {{{p.primary_bg, none, p.primary_text},
                 {p.primary_bg, none, p.primary_text_hover},
                 {p.primary_bg, none, p.primary_text_active}}};
      }
      return {{{none, none, p.text}, {p.fill_secondary, none, p.text}, {p.fill, none, p.text}}};
    case ButtonVariant::Link:
      return {{{none, none, p.link},
               {none, none, p.primary_text_hover},
               {none, none, p.primary_text_active}}};
    case ButtonVariant::Default:
      break;
  }
  // Selection shows only at rest: hover and pressed below use the same colours whether or not the
  // button is selected.
  const QColor border = selected ? p.primary : p.control_border;
  const QColor text = selected ? p.primary_text : p.text;
  return {{{p.bg_container, border, text},
           {p.bg_container, p.primary_hover, p.primary_text_hover},
           {p.bg_container, p.primary_active, p.primary_text_active}}};
}

// Takes no `selected`, so an inactive button looks the same either way. Ghost and Link stay
// without a frame here too; their zero alpha border makes `paintEvent()` drop the pen.
ButtonColors inactive_colors(ButtonVariant variant, const Palette& p) {
  if (variant == ButtonVariant::Ghost || variant == ButtonVariant::Link) {
    return {Qt::transparent, Qt::transparent, p.quaternary};
  }
  return {p.fill_tertiary, p.border, p.quaternary};
}

// Whether a character of `text` is a Chinese, Japanese or Korean one,
// whose glyph fills the whole em square.
bool has_square_glyphs(const QString& text) {
  // Converted to UCS-4 first, because a rarer Han character takes two UTF-16 units in a QString
  // and neither half has a script of its own. One match is enough, so a mixed label counts; an
  // empty one does not.
  for (const char32_t c : text.toUcs4()) {
    switch (QChar::script(c)) {
      case QChar::Script_Han:
      case QChar::Script_Hiragana:
      case QChar::Script_Katakana:
      case QChar::Script_Hangul:
      case QChar::Script_Bopomofo:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Both the wider XSmall padding and the taller XSmall pill depend on this test, so a new variant
// without a frame has to be added here.
bool framed(ButtonVariant variant) {
  return variant != ButtonVariant::Ghost && variant != ButtonVariant::Link;
}

}  // namespace

int button_label_height(const ButtonStyle& style, ButtonVariant variant, ButtonSize size,
                        const QString& label) {
  const int height = static_cast<int>(std::lround(style.height));
  if (size != ButtonSize::XSmall || !framed(variant) || !has_square_glyphs(label)) return height;
  // The square glyphs are an em high where Latin capitals are their cap
  // height: the pill grows by the difference.
  const qreal em = QFontInfo(style.font).pixelSize();
  // For example, a 16 px pill with a 12 px font whose capitals are 8.5 px high gives 16 + 12 - 8.5
  // = 19.5, rounded up to 20. The maximum below keeps the pill from ending up lower than its plain
  // height.
  const qreal grown = style.height + em - QFontMetricsF(style.font).capHeight();
  return std::max(height, static_cast<int>(std::ceil(grown)));
}

ButtonStyle button_style(ButtonVariant variant, ButtonSize size, bool active, bool selected) {
  const SizeMetrics metrics = size_metrics(size);
  // A label inside a border or a fill needs room on both sides, Chinese
  // characters most, which fill their whole width; a ghost or link button
  // reads as text and stays narrow.
  const float padding_x = size == ButtonSize::XSmall && framed(variant) ? 0.5F : metrics.padding_x;
  const Palette& palette = theme_palette();
  std::array<ButtonColors, 3> colors;
  if (active) {
    colors = active_colors(variant, selected, palette);
  } else {
    // All three states get the same colours, so hovering or holding an inactive button cannot
    // change its look.
    colors.fill(inactive_colors(variant, palette));
  }
  // The values are matched to the fields of `ButtonStyle` by position; several neighbours are
  // floats, so a swapped pair would still compile. The border width alone is in pixels and does
  // not scale with the rem.
  return {text_size_font(metrics.text),
          rems(metrics.height),
          rems(padding_x),
          rems(metrics.radius),
          rems(0.5F),
          rems(size == ButtonSize::XSmall ? 0.75F : 0.875F),
          1.0F,
          colors[0],
          colors[1],
          colors[2]};
}

Button::Button(const QString& id, QString label, QWidget* parent)
    : QAbstractButton(parent), label_(std::move(label)) {
  setObjectName(id);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Makes Qt repaint when the pointer enters or leaves, which the `underMouse()` checks in
  // `paintEvent()` rely on.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);  // a click does not leave a focus ring behind
  // The check on `active()` also covers a click made in code with `click()`, which does not pass
  // through the input filter in `event()`. An empty callback is skipped.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (active() && on_click_) on_click_();
  });
  // With `this` as the context object, the connection ends when the button is destroyed.
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] { refresh(); });
  refresh();
}

void Button::set_label(QString label) {
  label_ = std::move(label);
  refresh();
}

void Button::set_accessible_label(std::optional<QString> label) {
  accessible_label_ = std::move(label);
  refresh();
}

void Button::set_icon(std::optional<IconName> icon) {
  icon_ = icon;
  refresh();
}

void Button::set_variant(ButtonVariant variant) {
  variant_ = variant;
  refresh();
}

void Button::set_size(ButtonSize size) {
  size_ = size;
  refresh();
}

void Button::set_selected(std::optional<bool> selected) {
  selected_ = selected;
  refresh();
}

void Button::set_icon_only(bool icon_only) {
  icon_only_ = icon_only;
  refresh();
}

void Button::set_loading(bool loading) {
  loading_ = loading;
  refresh();
}

void Button::set_disabled(bool disabled) {
  disabled_ = disabled;
  refresh();
}

void Button::set_on_click(std::function<void()> on_click) { on_click_ = std::move(on_click); }

ButtonStyle Button::style_record() const {
  // An unset selection paints like false.
  return button_style(variant_, size_, active(), selected_.value_or(false));
}

std::optional<IconName> Button::shown_icon() const {
  if (icon_) return icon_;
  if (loading_) return IconName::RotateCw;
  return std::nullopt;
}

// A loading button stays focusable but reacts to nothing; a disabled one is a
// disabled widget.
void Button::refresh() {
  setEnabled(!disabled_);
  setCursor(active() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Only an unset accessible label falls back to the visible one; an empty string that was set is
  // used as it is.
  setAccessibleName(accessible_label_.value_or(label_));
  updateGeometry();
  update();
}

bool Button::event(QEvent* event) {
  const bool pointer_input =
      event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
      event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::KeyPress ||
      event->type() == QEvent::KeyRelease;
  // Returning true ends the handling here, so the base class sees neither press nor release and
  // the button does not go down. Other events, such as paint and focus, still pass.
  if (loading_ && pointer_input) return true;
  return QAbstractButton::event(event);
}

QSize Button::sizeHint() const {
  const ButtonStyle style = style_record();
  // The label is not drawn in this mode, so neither its width nor its script affects the square.
  if (icon_only_) {
    const int side = static_cast<int>(std::lround(style.height));
    return {side, side};
  }
  const int height = button_label_height(style, variant_, size_, label_);
  // For example, a Medium button with a 40 px label and an icon takes 2 * 15 + 40 + 14 + 8 = 92
  // px. The gap counts only between an icon and a label that is not empty.
  qreal width = 2 * style.padding_x + QFontMetricsF(style.font).horizontalAdvance(label_);
  if (shown_icon()) width += style.icon_size + (label_.isEmpty() ? 0 : style.gap);
  return {static_cast<int>(std::ceil(width)), height};
}

void Button::paintEvent(QPaintEvent*) {
  const ButtonStyle style = style_record();
  const ButtonColors& colors = !active()      ? style.normal
                               : isDown()     ? style.pressed
                               : underMouse() ? style.hover
                                              : style.normal;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A stroke is centred on its path, so moving the path in by half its width puts a 1 px border
  // exactly on the outermost pixels instead of half outside the widget.
  const qreal inset = style.border_width / 2.0;
  painter.setPen(colors.border.alpha() == 0 ? QPen(Qt::NoPen)
                                            : QPen(colors.border, style.border_width));
  painter.setBrush(colors.background);
  painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), style.radius,
                          style.radius);
  // The ring is 2 px wide and its path lies 1 px inside, so it covers the outer two pixels and
  // paints over the border.
  if (hasFocus() && active()) {
    painter.setPen(QPen(theme_palette().primary_border, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), style.radius, style.radius);
  }

  const QString text = icon_only_ ? QString() : label_;
  const qreal text_width = QFontMetricsF(style.font).horizontalAdvance(text);
  const std::optional<IconName> icon = shown_icon();
  const qreal icon_width = icon ? style.icon_size : 0;
  const qreal gap = icon && !text.isEmpty() ? style.gap : 0;
  // Icon, gap and text are centred as one block: 14 + 8 + 40 in a width of 100 starts at 19, and
  // the text at 41. Without a text the icon alone is centred.
  qreal x = (width() - (icon_width + gap + text_width)) / 2.0;
  if (icon) {
    const int size = static_cast<int>(std::lround(style.icon_size));
    const QPixmap pixmap =
        icon_pixmap(icon_asset_path(*icon), size, colors.text, devicePixelRatioF());
    // Rounded to whole coordinates, since a pixmap drawn at a fraction of a pixel would be
    // blurred.
    painter.drawPixmap(QPointF(std::round(x), std::round((height() - size) / 2.0)), pixmap);
    x += icon_width + gap;
  }
  if (!text.isEmpty()) {
    painter.setFont(style.font);
    painter.setPen(colors.text);
    if (variant_ == ButtonVariant::Link && underMouse() && active()) {
      QFont underlined = style.font;
      underlined.setUnderline(true);
      painter.setFont(underlined);
    }
    // The extra pixel leaves slack for rounding, so that a text as wide as its measured advance is
    // not cut at its end.
    painter.drawText(QRectF(x, 0, text_width + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
  }
}

}  // namespace sv::ui
