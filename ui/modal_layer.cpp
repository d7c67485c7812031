#include "ui/modal_layer.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace sv::ui {
namespace {

// The dialog's box: the elevated background with rounded corners.
class DialogBox final : public ThemedWidget {
 public:
  explicit DialogBox(QWidget* parent) : ThemedWidget(parent) {
    setObjectName(QStringLiteral("sv-dialog"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_palette().bg_elevated);
    const qreal radius = rems(0.375F);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }
};

// The answer buttons' look: a filled rounded box in the tone's colour.
QString answer_style_sheet(AnswerTone tone) {
  const Palette& p = theme_palette();
  const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
  QColor fill = p.bg_container;
  QColor hover = p.bg_container;
  QColor text = p.text;
  QColor border = p.border;
  if (tone != AnswerTone::Default) {
    const bool danger = tone == AnswerTone::Danger;
    fill = danger ? p.error : p.primary;
    hover = danger ? p.error_hover : p.primary_hover;
    text = p.light_solid;
    border = fill;
  } else {
    hover = p.fill_quaternary;
  }
  const int radius = static_cast<int>(std::lround(rems(0.375F)));
  const int padding = static_cast<int>(std::lround(rems(0.9375F)));
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
             " padding: 0 %5px; } QPushButton:hover { background: %6; }")
      .arg(css(fill), css(text), css(border))
      .arg(radius)
      .arg(padding)
      .arg(css(hover));
}

}  // namespace

ModalLayer::ModalLayer(QWidget* window, QWidget* content, std::function<int(int)> box_width,
                       ModalCallbacks callbacks)
    : ThemedWidget(window),
      box_(new DialogBox(this)),
      box_width_(std::move(box_width)),
      callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("sv-dialog-layer"));
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(box_);
  const int padding_y = static_cast<int>(rems(1.25F));
  const int padding_x = static_cast<int>(rems(1.5F));
  layout->setContentsMargins(padding_x, padding_y, padding_x, padding_y);
  layout->setSpacing(static_cast<int>(rems(0.75F)));
  layout->addWidget(content);
  window->installEventFilter(this);
  box_->installEventFilter(this);
  place();
  // Made last, the layer is above the window's content; the overlay host
  // keeps toasts and tooltips above it.
  show();
  previous_focus_ = window->window()->focusWidget();
  setFocus(Qt::OtherFocusReason);
}

void ModalLayer::close() {
  if (closing_) return;
  closing_ = true;
  // The panel's window is never active, so hiding the layer would move the
  // focus nowhere: keys sent to the window's focus widget would reach no
  // one. The widget that had the keyboard before gets it back first.
  const QWidget* focused = window()->focusWidget();
  if (previous_focus_ && (focused == nullptr || focused == this || isAncestorOf(focused))) {
    previous_focus_->setFocus(Qt::OtherFocusReason);
  }
  hide();
  // Dropping the callbacks releases what they hold (a dialog's reply slot).
  callbacks_ = {};
  deleteLater();
}

void ModalLayer::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int width = std::max(0, box_width_(window->width()));
  const int height = box_->layout()->hasHeightForWidth()
                         ? box_->layout()->totalHeightForWidth(width)
                         : box_->layout()->totalSizeHint().height();
  box_->setGeometry((window->width() - width) / 2, window->height() / 10, width, height);
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (watched == box_ && event->type() == QEvent::LayoutRequest) place();
  return ThemedWidget::eventFilter(watched, event);
}

void ModalLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), theme_palette().mask);
}

void ModalLayer::keyPressEvent(QKeyEvent* event) {
  const std::function<bool()>* callback = nullptr;
  if (event->key() == Qt::Key_Escape) callback = &callbacks_.cancel;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    callback = &callbacks_.confirm;
  }
  if (callback == nullptr) {
    ThemedWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  const auto run = *callback;  // the callback may close the layer
  if (run && run()) close();
}

void ModalLayer::mousePressEvent(QMouseEvent* event) {
  event->accept();  // the backdrop is inert
}

QList<ModalLayer*> open_modal_layers(const QWidget* window) {
  QList<ModalLayer*> layers;
  if (window == nullptr) return layers;
  for (QObject* child : window->window()->children()) {
    auto* layer = qobject_cast<ModalLayer*>(child);
    if (layer != nullptr && !layer->closing()) layers.push_back(layer);
  }
  return layers;
}

bool dialog_is_open(const QWidget* window) { return !open_modal_layers(window).isEmpty(); }

void close_top_dialog(const QWidget* window) {
  const QList<ModalLayer*> layers = open_modal_layers(window);
  if (!layers.isEmpty()) layers.back()->close();
}

QPushButton* make_answer_button(const QString& text, const QString& object_name, AnswerTone tone,
                                QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(object_name);
  button->setAccessibleName(text);
  button->setAutoDefault(false);
  button->setMinimumHeight(static_cast<int>(rems(2.0F)));
  // The theme's text face, as the dialog's title and message use it; the
  // application's default font may be any face of the desktop.
  button->setFont(text_size_font(TextSize::Small));
  button->setStyleSheet(answer_style_sheet(tone));
  button->setProperty("tone", static_cast<int>(tone));
  QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, button,
                   [button, tone] { button->setStyleSheet(answer_style_sheet(tone)); });
  return button;
}

}  // namespace sv::ui
