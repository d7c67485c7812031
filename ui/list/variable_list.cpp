#include "ui/list/variable_list.h"

#include <cmath>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include "ui/scrollbar.h"

namespace sv::ui {

VariableList::VariableList(const QString& id, QWidget* parent)
    : QAbstractScrollArea(parent), state_(kOverdraw) {
  setObjectName(id);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new ListScrollbar(id + QStringLiteral("-scrollbar"), this));
  frame_timer_.setSingleShot(true);
  frame_timer_.setTimerType(Qt::PreciseTimer);
  frame_timer_.setInterval(kFrameMs);
  connect(&frame_timer_, &QTimer::timeout, this, [this] { viewport()->update(); });
}

void VariableList::request_frame() {
  if (!frame_timer_.isActive()) frame_timer_.start();
}

void VariableList::frame() {
  const QSize size = viewport()->size();
  if (static_cast<float>(size.width()) != state_.viewport_width() ||
      static_cast<float>(size.height()) != state_.viewport_height()) {
    state_.set_viewport(static_cast<float>(size.width()), static_cast<float>(size.height()));
  }
  before_layout();
  state_.layout([this](std::size_t row, float width) { return measure_row(row, width); });
  after_layout();
  sync_scrollbar();
}

void VariableList::run_frame() {
  if (!isVisible()) {
    // A hidden widget gets no resize events: lay the viewport out the way a
    // show would.
    QResizeEvent resize(size(), size());
    QCoreApplication::sendEvent(this, &resize);
  }
  frame();
}

void VariableList::paintEvent(QPaintEvent* /*event*/) {
  frame();
  QPainter painter(viewport());
  const float width = state_.viewport_width();
  for (const auto& row : state_.laid_out()) {
    if (row.top + row.height <= 0 || row.top >= state_.viewport_height()) continue;
    paint_row(painter, row.row, QRectF(0, row.top, width, row.height));
  }
}

void VariableList::sync_scrollbar() {
  syncing_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  bar->setRange(0, static_cast<int>(std::ceil(state_.max_scroll())));
  bar->setValue(static_cast<int>(std::lround(state_.scroll_px())));
  syncing_ = false;
}

void VariableList::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (syncing_) return;
  // The user moved the scrollbar.
  state_.scroll_by(static_cast<float>(verticalScrollBar()->value()) - state_.scroll_px());
  viewport()->update();
}

}  // namespace sv::ui
