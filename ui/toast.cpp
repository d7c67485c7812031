/*
 * Shows a toast as two sibling widgets in one window: a wrapper that paints the shadow in its
 * padding, and a capsule with the icon, the wrapped message and an optional link. show_entry fills
 * the capsule and starts the entrance, place sizes and centres both widgets, and start_leaving
 * runs the fade out. fit_width computes the layout and caches it for painting. The resting
 * position slot_ and the animated offset_ are stored apart, so placing and animating can
 * interleave without either undoing the other.
 */
#include "ui/toast.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include "ui/box_shadow.h"
#include "ui/fonts.h"
#include "ui/inline_icon.h"
#include "ui/text_measure.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

// Kind glyphs: the disc with an "i", a check mark, an exclamation mark and
// a diagonal cross (a plus turned by 45 degrees) cut out.
const QByteArray kInfoSvg = QByteArrayLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="64 64 896 896"><path fill-rule="evenodd" )"
    R"(d="M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896zM512 288a48 48 0 1 0 0 96a48 48 0 1 0 0-96z)"
    R"(M488 448h48a8 8 0 0 1 8 8v272a8 8 0 0 1-8 8h-48a8 8 0 0 1-8-8V456a8 8 0 0 1 8-8z"/></svg>)");
// The even-odd rule fills the disc and leaves the check mark inside it as a hole, so one colour is
// enough for the whole glyph.
const QByteArray kSuccessSvg = QByteArrayLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="64 64 896 896"><path fill-rule="evenodd" )"
    R"(d="M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896zM268 512l45-45l137 137l261-261l45 45)"
    R"(l-306 306z"/></svg>)");
// The middle piece needs the raw-string delimiter svg because its text has a closing parenthesis
// followed by a quote, which would end a plain raw string early.
const QByteArray kErrorSvg = QByteArrayLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="64 64 896 896"><path fill-rule="evenodd" )"
    R"svg(transform="rotate(45 512 512)" d="M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896z)svg"
    R"(M480 312h64v168h168v64H544v168h-64V544H312v-64h168z"/></svg>)");

const QByteArray& kind_svg(ToastKind kind) {
  switch (kind) {
    case ToastKind::Info:
      return kInfoSvg;
    case ToastKind::Success:
      return kSuccessSvg;
    case ToastKind::Warning:
      return kWarningGlyphSvg;
    case ToastKind::Error:
      return kErrorSvg;
  }
  // Reached only by a value outside the enumerators, which is then drawn as Info; kind_color falls
  // back the same way, so glyph and colour still match.
  return kInfoSvg;
}

const QColor& kind_color(ToastKind kind) {
  const Palette& p = theme_palette();
  switch (kind) {
    case ToastKind::Info:
      return p.info;
    case ToastKind::Success:
      return p.success;
    case ToastKind::Warning:
      return p.warning;
    case ToastKind::Error:
      return p.error;
  }
  return p.info;
}

// cubic-bezier(0.08, 0.82, 0.17, 1.0)
QEasingCurve toast_easing() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // Takes two control points and the end point; the curve starts at (0, 0) by itself and has to
  // end at (1, 1) for an animation to reach its full value.
  curve.addCubicBezierSegment(QPointF(0.08, 0.82), QPointF(0.17, 1.0), QPointF(1.0, 1.0));
  return curve;
}

}  // namespace

ToastStyle toast_style() {
  // These values are matched to the ToastStyle members by position. After the font they are all
  // floats, so reordering the struct would compile and silently swap measures.
  return {ui_font(rems(0.875F)), rems(1.375F), rems(0.75F), rems(0.5625F), rems(0.5F), rems(1.0F),
          rems(0.1875F),         rems(0.375F), rems(0.5F),  rems(0.5F)};
}

// The action link: link-coloured text, underlined while hovered; a click
// runs the handler.
class ToastActionLink final : public QWidget {
 public:
  explicit ToastActionLink(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sv-toast-action"));
    setCursor(Qt::PointingHandCursor);
    // Repaints the link when the pointer enters or leaves, which is what makes the underline
    // chosen in paintEvent come and go.
    setAttribute(Qt::WA_Hover);
  }

  void set_action(const ToastAction& action) {
    action_ = action;
    setAccessibleName(action.label);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ToastStyle style = toast_style();
    QFont font = style.font;
    font.setUnderline(underMouse());
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(theme_palette().link);
    painter.drawText(QRectF(0, 0, width(), style.line_height), Qt::AlignLeft | Qt::AlignVCenter,
                     action_.label);
  }
  // Accepting the press makes this widget the mouse grabber, so the release arrives here even if
  // the pointer has moved off; hence the rect() check on release.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The handler may replace this toast; keep its own copy alive meanwhile.
    const auto handler = action_.handler;
    if (handler) handler(window());
  }

 private:
  ToastAction action_;
};

ToastCapsule::ToastCapsule(ToastKind kind, QString message, std::optional<ToastAction> action,
                           QWidget* parent)
    : ThemedWidget(parent) {
  setObjectName(QStringLiteral("sv-toast"));
  // width_limit_ is still QWIDGETSIZE_MAX at this point, so the message is not wrapped for width
  // until fit_width gets a real limit.
  set_content(kind, std::move(message), std::move(action));
}

void ToastCapsule::set_content(ToastKind kind, QString message, std::optional<ToastAction> action) {
  kind_ = kind;
  message_ = std::move(message);
  action_ = std::move(action);
  setAccessibleName(message_);
  // The link is created on first need and then kept: content without an action only hides it, and
  // a later action reuses it.
  if (action_ && link_ == nullptr) link_ = new ToastActionLink(this);
  if (link_ != nullptr) {
    link_->setVisible(action_.has_value());
    if (action_) link_->set_action(*action_);
  }
  // Lays the new content out within the last width given, so the size and the cached lines never
  // belong to the old message.
  fit_width(width_limit_);
}

// Computes lines and size without touching the widget, which lets size_for_width probe a width.
// The fixed parts are taken off first: at 16 px per rem, padding, icon and gap use 2 * 12 + 16 + 8
// = 48 px, and a 40 px link adds 8 + 40. A limit of 300 then leaves 204 px for text.
ToastCapsule::Layout ToastCapsule::layout_for(int max_width) const {
  const ToastStyle style = toast_style();
  const QFontMetricsF metrics(style.font);
  const qreal link_width = action_ ? std::ceil(metrics.horizontalAdvance(action_->label)) : 0;
  const qreal fixed =
      2 * style.padding_x + style.icon_size + style.gap + (action_ ? style.gap + link_width : 0);
  const qreal text_budget = std::max<qreal>(0, max_width - fixed);
  Layout layout;
  const QByteArray utf8 = message_.toUtf8();
  // The line ranges are byte offsets into this UTF-8 text, not QString indexes, so each piece is
  // cut here and converted back. The view points into utf8, which must outlive it.
  const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  for (const TextRange& line :
       measure_text_wrapped(text, static_cast<float>(text_budget), style.font.pixelSize())) {
    const QString piece = QString::fromUtf8(text.substr(line.start, line.end - line.start));
    layout.lines.push_back(piece);
    layout.text_width =
        std::max(layout.text_width, static_cast<int>(std::ceil(metrics.horizontalAdvance(piece))));
  }
  // Rounding up can pass a fractional budget: a 203.4 px line in a budget of 203.6 gives 204,
  // which is cut back to 203 here.
  layout.text_width = std::min(layout.text_width, static_cast<int>(text_budget));
  const qreal width = fixed + layout.text_width;
  const qreal height = 2 * style.padding_y + layout.lines.size() * style.line_height;
  // When the fixed parts alone exceed max_width, the text budget is zero and the width is held at
  // the limit.
  layout.size = QSize(static_cast<int>(std::ceil(std::min<qreal>(width, max_width))),
                      static_cast<int>(std::ceil(height)));
  return layout;
}

QSize ToastCapsule::size_for_width(int max_width) const { return layout_for(max_width).size; }

void ToastCapsule::fit_width(int max_width) {
  width_limit_ = max_width;
  Layout layout = layout_for(max_width);
  lines_ = std::move(layout.lines);
  text_width_ = layout.text_width;
  resize(layout.size);
  if (link_ != nullptr && action_) {
    const ToastStyle style = toast_style();
    // Text starts after the padding, the icon and one gap; the second gap separates it from the
    // link. A 100 px text at 16 px per rem puts the link at 12 + 16 + 16 + 100 = 144, level with
    // the first line.
    const int x = static_cast<int>(std::ceil(style.padding_x + style.icon_size + 2 * style.gap)) +
                  text_width_;
    const int link_width =
        static_cast<int>(std::ceil(QFontMetricsF(style.font).horizontalAdvance(action_->label)));
    link_->setGeometry(x, static_cast<int>(style.padding_y), link_width,
                       static_cast<int>(std::ceil(style.line_height)));
  }
  update();
}

void ToastCapsule::paintEvent(QPaintEvent*) {
  const ToastStyle style = toast_style();
  const Palette& p = theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(p.bg_elevated);
  painter.drawRoundedRect(QRectF(rect()), style.radius, style.radius);
  // At 16 px per rem the icon's top is 9 + 3 = 12 and its centre 20, which is also the centre of a
  // 22 px line starting at 9.
  const QRectF icon(style.padding_x, style.padding_y + style.icon_top, style.icon_size,
                    style.icon_size);
  paint_inline_svg(painter, icon, kind_svg(kind_), kind_color(kind_));
  painter.setFont(style.font);
  painter.setPen(p.text);
  const qreal text_x = style.padding_x + style.icon_size + style.gap;
  for (int i = 0; i < lines_.size(); ++i) {
    // The extra pixel makes up for text_width_ having been cut down to a whole number, so the end
    // of a line is not clipped.
    painter.drawText(
        QRectF(text_x, style.padding_y + i * style.line_height, text_width_ + 1, style.line_height),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines_[i]);
  }
}

ToastView::ToastView(QWidget* window)
    : ThemedWidget(window),
      capsule_(new ToastCapsule(ToastKind::Info, {}, std::nullopt, window)),
      effect_(new QGraphicsOpacityEffect(this)),
      capsule_effect_(new QGraphicsOpacityEffect(capsule_)) {
  setObjectName(QStringLiteral("sv-toast-wrapper"));
  // This attribute also covers a widget's children, so the capsule has to be a child of the
  // window, not of this view, for its link to get clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  for (QGraphicsOpacityEffect* effect : {effect_, capsule_effect_}) effect->setEnabled(false);
  setGraphicsEffect(effect_);
  capsule_->setGraphicsEffect(capsule_effect_);
}

// The view does not own the capsule through the widget tree, so it deletes it here. If the window
// went first, the QPointer is null and the delete does nothing.
ToastView::~ToastView() { delete capsule_.data(); }

void ToastView::setVisible(bool visible) {
  ThemedWidget::setVisible(visible);
  // As a sibling, the capsule does not follow the view's visibility by itself.
  if (capsule_ != nullptr) capsule_->setVisible(visible);
}

void ToastView::raise_layer() {
  raise();
  if (capsule_ != nullptr) capsule_->raise();
}

// Changes the capsule's size but not the wrapper's; place has to run afterwards to fit and centre
// the wrapper around the new content.
void ToastView::show_entry(std::uint64_t id, ToastKind kind, const QString& message,
                           const std::optional<ToastAction>& action, bool reduce_motion) {
  id_ = id;
  capsule_->set_content(kind, message, action);
  // The old animation must stop before the first step below, or its next tick would overwrite the
  // new opacity and offset.
  stop_animation();
  if (reduce_motion) {
    apply_step(false, 1.0F);
    return;
  }
  apply_step(false, 0.0F);
  const QEasingCurve easing = toast_easing();
  animation_ = AnimationDriver::instance().start(this, kToastAnimation, [this, easing](float p) {
    apply_step(false, static_cast<float>(std::clamp(easing.valueForProgress(p), 0.0, 1.0)));
  });
}

void ToastView::start_leaving(bool reduce_motion) {
  stop_animation();
  if (reduce_motion) return;  // it vanishes when the host removes it
  offset_ = 0;
  apply_step(true, 0.0F);
  const QEasingCurve easing = toast_easing();
  animation_ = AnimationDriver::instance().start(this, kToastAnimation, [this, easing](float p) {
    apply_step(true, static_cast<float>(std::clamp(easing.valueForProgress(p), 0.0, 1.0)));
  });
}

// Zero means that no animation was started. The id is not cleared when an animation ends by
// itself, so the id stopped here may belong to a finished one.
void ToastView::stop_animation() {
  if (animation_ != 0) AnimationDriver::instance().stop(animation_);
  animation_ = 0;
}

// Entering raises the opacity from 0 to 1 while the offset goes from -8 to 0: progress 0.25 gives
// opacity 0.25 and offset -6. Leaving lowers the opacity in place, with the offset at 0.
void ToastView::apply_step(bool leaving, float progress) {
  opacity_ = leaving ? 1.0 - progress : progress;
  offset_ = leaving ? 0.0 : progress * 8.0 - 8.0;
  for (QGraphicsOpacityEffect* effect : {effect_, capsule_effect_}) {
    effect->setOpacity(opacity_);
    // At full opacity the effects are switched off, so the widgets paint directly instead of
    // through an offscreen image.
    effect->setEnabled(opacity_ < 1.0);
  }
  move_with_capsule(slot_ + QPoint(0, static_cast<int>(std::lround(offset_))));
}

void ToastView::move_with_capsule(QPoint to) {
  move(to);
  const int padding = static_cast<int>(toast_style().wrapper_padding);
  // Both positions are in window coordinates, so the wrapper's padding is added to put the capsule
  // inside it.
  capsule_->move(to + QPoint(padding, padding));
}

// In a window 800 px wide with 8 px padding, the capsule may take 784 px. If it needs 300, the
// wrapper is 316 wide and sits at x = 242, the capsule at 250. The current offset_ is added, so
// placing during the entrance does not make the toast jump.
void ToastView::place(int top, int window_width) {
  const int padding = static_cast<int>(toast_style().wrapper_padding);
  capsule_->fit_width(std::max(0, window_width - 2 * padding));
  resize(capsule_->size() + QSize(2 * padding, 2 * padding));
  slot_ = QPoint((window_width - width()) / 2, top);
  move_with_capsule(slot_ + QPoint(0, static_cast<int>(std::lround(offset_))));
}

void ToastView::paintEvent(QPaintEvent*) {
  const ToastStyle style = toast_style();
  QPainter painter(this);
  const QRectF capsule(QPointF(style.wrapper_padding, style.wrapper_padding), capsule_->size());
  paint_box_shadow(painter, capsule, style.radius, theme_palette().shadow, style.wrapper_padding);
}

}  // namespace sv::ui
