/*
 * Shows one tooltip per window for elements registered through with_tooltip. A listener on each
 * element turns pointer events into calls on the window's TooltipOverlay, which waits before
 * showing, waits again before hiding, and moves a visible tooltip straight to the next element.
 * hide_now ends everything at once and is used for presses, hidden or deleted elements, and
 * dialogs that open. An id of 0 in the pending and fade members means that nothing is running.
 */
#include "ui/tooltip.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "ui/box_shadow.h"
#include "ui/fonts.h"
#include "ui/modal_layer.h"
#include "ui/overlay.h"
#include "ui/reduce_motion.h"
#include "ui/text_measure.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

// The bubble in its margin, which also holds the bubble's shadow.
class TooltipView final : public ThemedWidget {
 public:
  explicit TooltipView(QWidget* window) : ThemedWidget(window) {
    setObjectName(QStringLiteral("sv-tooltip"));
    // Without this the layer would take the pointer from an element it covers, and that element
    // would get a Leave event.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto* bubble = findChild<TooltipBubble*>();
    if (bubble == nullptr) return;
    QPainter painter(this);
    const TooltipStyle style = tooltip_style();
    paint_box_shadow(painter, QRectF(bubble->geometry()), style.radius, theme_palette().shadow,
                     style.margin);
  }
};

// Follows the pointer over one widget for its tooltip.
class TooltipListener final : public QObject {
 public:
  // The listener is a child of the element and dies with it; that destruction is what the overlay
  // listens for through the owner.
  TooltipListener(QWidget* element, QString text) : QObject(element), text_(std::move(text)) {
    setObjectName(QStringLiteral("sv-tooltip-listener"));
    element->installEventFilter(this);
  }
  // Applies from the next Enter; a bubble already on screen keeps its text.
  void set_text(QString text) { text_ = std::move(text); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* element = qobject_cast<QWidget*>(watched);
    if (element == nullptr) return false;
    const auto type = event->type();
    if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::MouseButtonPress &&
        type != QEvent::Hide) {
      return false;
    }
    Overlays* host = window_overlays(element);
    if (host == nullptr) return false;
    TooltipOverlay& overlay = host->tooltip_overlay();
    if (type == QEvent::Enter) {
      // The overlay places the tooltip in window coordinates, so the element's rectangle is mapped
      // to its window first.
      const QRect anchor(element->mapTo(element->window(), QPoint(0, 0)), element->size());
      overlay.show(text_, anchor, this);
    } else if (type == QEvent::Hide) {
      // An element without the tooltip can be hidden as well, and that must not close the tooltip
      // of another.
      if (overlay.owner() == this) overlay.hide_now();
    } else if (type == QEvent::Leave) {
      overlay.hide();
    } else if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // Also cancels a tooltip still waiting to appear, so a clicked element stays without one
      // until the pointer enters again. Only presses reach this branch, which makes the cast
      // valid.
      overlay.hide_now();
    }
    return false;  // the element handles its own events as usual
  }

 private:
  QString text_;
};

}  // namespace

TooltipStyle tooltip_style() {
  return {ui_font(rems(0.875F)), rems(1.375F),  rems(2.0F), rems(15.625F), rems(0.5F),
          rems(0.375F),          rems(0.3125F), rems(0.5F)};
}

TooltipBubble::TooltipBubble(QString text, QWidget* parent) : ThemedWidget(parent) {
  setObjectName(QStringLiteral("sv-tooltip-bubble"));
  // A theme change can alter the font and the measures, so the cached lines and widths have to be
  // computed again.
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] { wrap(); });
  set_text(std::move(text));
}

void TooltipBubble::set_text(QString text) {
  text_ = std::move(text);
  setAccessibleName(text_);
  wrap();
}

// Fills lines_ and text_width_, which sizeHint and paintEvent read, so the resize has to come
// after the loop. An empty text gives a bubble of at least the minimum height.
void TooltipBubble::wrap() {
  const TooltipStyle style = tooltip_style();
  const QFontMetricsF metrics(style.font);
  const float budget = style.max_width - 2 * style.padding_x;
  const QByteArray utf8 = text_.toUtf8();
  const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  lines_.clear();
  text_width_ = 0;
  for (const TextRange& line : measure_text_wrapped(text, budget, style.font.pixelSize())) {
    lines_.push_back(QString::fromUtf8(text.substr(line.start, line.end - line.start)));
    text_width_ = std::max(text_width_,
                           static_cast<int>(std::ceil(metrics.horizontalAdvance(lines_.back()))));
  }
  // Rounding a line's width up may exceed the fractional budget; the cap keeps the bubble within
  // max_width, and paintEvent adds a pixel back so the text is not clipped.
  text_width_ = std::min(text_width_, static_cast<int>(budget));
  resize(sizeHint());
  updateGeometry();
  update();
}

QSize TooltipBubble::sizeHint() const {
  const TooltipStyle style = tooltip_style();
  const qreal height =
      std::max<qreal>(style.min_height, 2 * style.padding_y + lines_.size() * style.line_height);
  return {static_cast<int>(std::ceil(text_width_ + 2 * style.padding_x)),
          static_cast<int>(std::ceil(height))};
}

void TooltipBubble::paintEvent(QPaintEvent*) {
  const TooltipStyle style = tooltip_style();
  const Palette& p = theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(p.bg_spotlight);
  painter.drawRoundedRect(QRectF(rect()), style.radius, style.radius);
  painter.setFont(style.font);
  painter.setPen(p.light_solid);
  // The lines are centred as a block when the minimum height is taller.
  const qreal block = lines_.size() * style.line_height;
  const qreal top = std::max<qreal>(style.padding_y, (height() - block) / 2);
  for (int i = 0; i < lines_.size(); ++i) {
    painter.drawText(
        QRectF(style.padding_x, top + i * style.line_height, text_width_ + 1, style.line_height),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines_[i]);
  }
}

TooltipOverlay::TooltipOverlay(QWidget* window, QObject* parent)
    : QObject(parent),
      window_(window),
      layer_(new TooltipView(window)),
      bubble_(new TooltipBubble(QString(), layer_)) {
  auto* effect = new QGraphicsOpacityEffect(layer_);
  // The effect stays off except during a fade. present casts the layer's effect back to this type,
  // so no other kind may be installed on the layer.
  effect->setEnabled(false);
  layer_->setGraphicsEffect(effect);
  layer_->hide();
}

// Stores the request first, since the delayed callback presents whatever text_ and anchor_ hold by
// then. Moving between neighbouring elements sends a Leave, which schedules a hide, and then an
// Enter, which cancels it here; the visible tooltip then moves over without delay or fade.
void TooltipOverlay::show(QString text, QRect anchor, const QObject* owner) {
  text_ = std::move(text);
  anchor_ = anchor;
  // The previous owner has to be let go first, or its later deletion would close the new owner's
  // tooltip.
  QObject::disconnect(owner_gone_);
  owner_ = owner;
  // An element deleted under its tooltip (a tab rebuilt after a rename)
  // takes the tooltip with it.
  if (owner != nullptr)
    owner_gone_ = connect(owner, &QObject::destroyed, this, [this] { hide_now(); });
  if (pending_hide_ != 0) {
    DelayScheduler::instance().cancel(pending_hide_);
    pending_hide_ = 0;
  }
  if (visible_) {
    present(true);
    return;
  }
  // A new request restarts the full delay instead of inheriting what was left of the old one.
  if (pending_show_ != 0) DelayScheduler::instance().cancel(pending_show_);
  pending_show_ = DelayScheduler::instance().schedule(this, kTooltipShowDelay, [this] {
    pending_show_ = 0;
    present(false);
  });
}

void TooltipOverlay::hide() {
  if (pending_show_ != 0) {
    DelayScheduler::instance().cancel(pending_show_);
    pending_show_ = 0;
  }
  // A hide already under way keeps its original deadline; repeated calls do not push it back.
  if (!visible_ || pending_hide_ != 0) return;
  pending_hide_ = DelayScheduler::instance().schedule(this, kTooltipHideDelay, [this] {
    // Cleared before hide_now, so that cancel_pending does not try to cancel the delay that is
    // just running.
    pending_hide_ = 0;
    hide_now();
  });
}

void TooltipOverlay::hide_now() {
  cancel_pending();
  QObject::disconnect(owner_gone_);
  owner_ = nullptr;
  if (fade_ != 0) AnimationDriver::instance().stop(fade_);
  fade_ = 0;
  // changed is emitted only if something was on screen, and only after the state is reset, so
  // receivers already see the tooltip as gone.
  const bool was_visible = visible_;
  visible_ = false;
  layer_->hide();
  if (was_visible) Q_EMIT changed();
}

void TooltipOverlay::cancel_pending() {
  for (DelayId* pending : {&pending_show_, &pending_hide_}) {
    if (*pending != 0) DelayScheduler::instance().cancel(*pending);
    *pending = 0;
  }
}

// Brings the tooltip on screen; replaced means one was already visible, in which case the new text
// appears without a fade. The text is set before place, which needs the bubble's new size.
void TooltipOverlay::present(bool replaced) {
  ++showing_;
  visible_ = true;
  bubble_->set_text(text_);
  place();
  auto* effect = static_cast<QGraphicsOpacityEffect*>(layer_->graphicsEffect());
  if (fade_ != 0) AnimationDriver::instance().stop(fade_);
  fade_ = 0;
  if (replaced || reduce_motion()) {
    // An earlier fade may have been stopped halfway, so the effect must be turned off or the
    // tooltip would stay half transparent.
    effect->setEnabled(false);
  } else {
    // Set to transparent before the layer is shown, so the tooltip does not flash at full strength
    // before the first step.
    effect->setOpacity(0);
    effect->setEnabled(true);
    fade_ = AnimationDriver::instance().start(layer_, kTooltipFadeIn, [this, effect](float p) {
      effect->setOpacity(p);
      if (p >= 1.0F) {
        effect->setEnabled(false);
        fade_ = 0;
      }
    });
  }
  layer_->show();
  raise_layer();
  Q_EMIT changed();
}

void TooltipOverlay::place() {
  const int margin = static_cast<int>(tooltip_style().margin);
  bubble_->move(margin, margin);
  const QSize size = bubble_->size() + QSize(2 * margin, 2 * margin);
  int x = anchor_.center().x() - size.width() / 2;
  // For a 100 px layer in a 400 px window and an anchor centred at 389, x would be 339 and is held
  // at 300. The inner max keeps the upper bound from going negative when the layer is wider than
  // the window.
  x = std::clamp(x, 0, std::max(0, window_->width() - size.width()));
  // QRect::bottom() is the last row inside the rectangle, so one more is the first row below it.
  int y = anchor_.bottom() + 1;
  // Goes above only if there is no room below and enough above. In a 300 px high window, a 48 px
  // layer for an anchor from 270 to 289 would end at 338, so it moves to 270 - 48 = 222. With room
  // on neither side it stays below.
  if (y + size.height() > window_->height() && anchor_.top() - size.height() >= 0) {
    y = anchor_.top() - size.height();
  }
  layer_->setGeometry(x, y, size.width(), size.height());
}

void TooltipOverlay::raise_layer() {
  if (visible_) layer_->raise();
}

void hide_all_tooltips() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (Overlays* host = window_overlays(window)) host->tooltip_overlay().hide_now();
  }
}

namespace {

// Watches the whole application for dialogs and menus that open.
class DialogWatch final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // As an application-wide filter this sees every event, so the cheap type test comes first. The
    // widget test makes the cast below valid.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    // A ModalLayer need not be a window of its own, so the window type alone would miss it and it
    // is tested by class.
    if ((widget->isWindow() && (type == Qt::Popup || type == Qt::Dialog)) ||
        qobject_cast<const ModalLayer*>(widget) != nullptr) {
      hide_all_tooltips();
    }
    return false;
  }
};

}  // namespace

void hide_tooltips_when_dialogs_open() {
  static QPointer<DialogWatch> watch;
  // One watch serves the whole application. It is the application's child, so the QPointer becomes
  // null with it and a later application gets a new one.
  if (watch || QCoreApplication::instance() == nullptr) return;
  watch = new DialogWatch(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(watch);
}

void with_tooltip(QWidget* element, QString text) {
  // Only direct children are searched, because a nested child may have a listener of its own. The
  // class has no Q_OBJECT, so it is found by name and confirmed with dynamic_cast. An element thus
  // keeps one listener however often its text is set.
  if (auto* listener = dynamic_cast<TooltipListener*>(element->findChild<QObject*>(
          QStringLiteral("sv-tooltip-listener"), Qt::FindDirectChildrenOnly))) {
    listener->set_text(std::move(text));
    return;
  }
  new TooltipListener(element, std::move(text));
}

}  // namespace sv::ui
