#include "ui/modal_layer.h"

#include <algorithm>

#include <QApplication>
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

QPalette answer_palette(AnswerTone tone) {
  const Palette& p = theme_palette();
  QPalette palette = QApplication::palette();
  if (tone == AnswerTone::Default) return palette;
  const QColor& fill = tone == AnswerTone::Danger ? p.error : p.primary;
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Button, fill);
    palette.setColor(group, QPalette::ButtonText, p.light_solid);
  }
  return palette;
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
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

void ModalLayer::close() {
  if (closing_) return;
  closing_ = true;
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
  button->setPalette(answer_palette(tone));
  QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, button,
                   [button, tone] { button->setPalette(answer_palette(tone)); });
  return button;
}

}  // namespace sv::ui
