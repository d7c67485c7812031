/*
 * Lays a window out as one column, an optional title bar above the view, and paints a background
 * and border only when it has that title bar. The constructor runs before a derived class can make
 * its view, so the view arrives later through set_view.
 */
#include "ui/top_level_frame.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/component_strings.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/title_bar.h"

namespace sv::ui {
namespace {

constexpr int kBorder = 1;

}  // namespace

TopLevelFrame::TopLevelFrame(TopLevelFrameOptions options)
    : column_(new QVBoxLayout(this)),
      overlays_(options.overlays),
      may_close_(std::move(options.may_close)) {
  setObjectName(options.object_name);
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = options.title ? options.title() : QString();
  // The margin keeps the children off the outermost pixel, where they would cover the border.
  const int margin = options.title_bar ? kBorder : 0;
  column_->setContentsMargins(margin, margin, margin, margin);
  column_->setSpacing(0);
  if (options.title_bar) {
    apply_title_bar_window_options(*this, title);
    title_bar_ = new TitleBar(title, this);
    if (!options.maximize) title_bar_->button(TitleBarButtonKind::Maximize)->hide();
    column_->addWidget(title_bar_);
  } else {
    setWindowTitle(title);
  }
  // The source is moved into the connection here, so every other use of it must come earlier. With
  // `this` as context the connection ends with the window.
  if (options.title) {
    connect(&ComponentStringsNotifier::instance(), &ComponentStringsNotifier::changed, this,
            [this, source = std::move(options.title)] { set_title(source()); });
  }
}

void TopLevelFrame::set_title(const QString& title) {
  setWindowTitle(title);
  if (title_bar_ != nullptr) title_bar_->set_title(title);
}

void TopLevelFrame::set_view(QWidget* view) {
  column_->addWidget(view, 1);
  if (overlays_) Overlays::install(this);
}

void TopLevelFrame::paintEvent(QPaintEvent* event) {
  if (title_bar_ == nullptr) {
    QWidget::paintEvent(event);
    return;
  }
  const Palette& palette = theme_palette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.bg_layout);
  painter.setPen(palette.border);
  // A one-pixel pen draws the right and bottom lines just outside the rectangle, hence the shrink
  // by one.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TopLevelFrame::closeEvent(QCloseEvent* event) {
  // Ignoring the event also prevents the deletion on close. An empty hook lets the window close.
  if (may_close_ && !may_close_()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace sv::ui
