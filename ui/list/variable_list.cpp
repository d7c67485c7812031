#include "ui/list/variable_list.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>

#include "ui/scrollbar.h"

namespace sv::ui {

namespace {

// A row moved by the scroll is where a full paint would put it when its
// place differs by less than this (far below what the rasteriser resolves).
constexpr double kSamePlace = 1.0 / 1024;

void mix(std::uint64_t& seed, std::uint64_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The colour the viewport fills itself with before each paint, when it is
// one opaque colour.
std::optional<QColor> opaque_backdrop(const QWidget& viewport) {
  if (!viewport.autoFillBackground()) return std::nullopt;
  const QBrush& brush = viewport.palette().brush(viewport.backgroundRole());
  if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255) return std::nullopt;
  return brush.color();
}

// The pixel format of what the painter really paints into, so that the
// buffer's pixels are the ones a direct paint would make.
QImage::Format target_format(QPainter& painter) {
  const QPaintDevice* device =
      painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  if (device != nullptr && device->devType() == QInternal::Image) {
    return static_cast<const QImage*>(device)->format();
  }
  if (device != nullptr && device->devType() == QInternal::Pixmap) {
    return static_cast<const QPixmap*>(device)->hasAlphaChannel()
               ? QImage::Format_ARGB32_Premultiplied
               : QImage::Format_RGB32;
  }
  return QImage::Format_ARGB32_Premultiplied;
}

// Moves the image's lines up by `lines` (down when negative).
void scroll_lines(QImage& image, int lines) {
  const auto stride = static_cast<std::size_t>(image.bytesPerLine());
  const auto kept = static_cast<std::size_t>(image.height() - std::abs(lines));
  uchar* bits = image.bits();
  if (lines > 0) {
    std::memmove(bits, bits + static_cast<std::size_t>(lines) * stride, kept * stride);
  } else {
    std::memmove(bits + static_cast<std::size_t>(-lines) * stride, bits, kept * stride);
  }
}

// The pixel rows a span of the viewport touches.
QRect rows_rect(double top, double height, int width) {
  const int from = static_cast<int>(std::floor(top));
  const int to = static_cast<int>(std::ceil(top + height));
  return {0, from, width, to - from};
}

}  // namespace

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
  const qreal ratio = viewport()->devicePixelRatioF();
  const std::optional<QColor> backdrop = opaque_backdrop(*viewport());
  // Whole pixels of the scroll position are whole device pixels only at a
  // whole ratio.
  if (backdrop && ratio == std::round(ratio)) {
    paint_buffered(painter, *backdrop);
  } else {
    paint_direct(painter);
  }
}

void VariableList::paint_direct(QPainter& painter) {
  painted_.valid = false;
  const float width = state_.viewport_width();
  for (const auto& row : state_.laid_out()) {
    if (row.top + row.height <= 0 || row.top >= state_.viewport_height()) continue;
    paint_row(painter, row.row, QRectF(0, row.top, width, row.height));
  }
}

void VariableList::paint_buffered(QPainter& target, const QColor& backdrop) {
  const QSize size = viewport()->size();
  const qreal ratio = viewport()->devicePixelRatioF();
  const QImage::Format format = target_format(target);
  if (buffer_.size() != size * ratio || buffer_.format() != format ||
      buffer_.devicePixelRatio() != ratio) {
    buffer_ = QImage(size * ratio, format);
    buffer_.setDevicePixelRatio(ratio);
    painted_.valid = false;
  }
  // Fonts resolve against the same resolution as on the viewport.
  buffer_.setDotsPerMeterX(static_cast<int>(std::lround(viewport()->logicalDpiX() / 0.0254)));
  buffer_.setDotsPerMeterY(static_cast<int>(std::lround(viewport()->logicalDpiY() / 0.0254)));

  // The rows are painted at the whole pixel nearest the scroll position.
  const float scroll = state_.scroll_px();
  const int offset = static_cast<int>(std::lround(scroll));
  const float width = state_.viewport_width();
  std::uint64_t frame = frame_fingerprint();
  mix(frame, backdrop.rgba64());
  mix(frame, std::hash<float>{}(width));
  std::vector<PaintedRow> rows;
  rows.reserve(state_.laid_out().size());
  for (const auto& row : state_.laid_out()) {
    // From the row's place in the content: the same every frame, where the
    // laid-out top carries the rounding of the scroll position.
    const double top = static_cast<double>(state_.row_top(row.row)) - offset;
    if (top + row.height <= 0 || top >= size.height()) continue;
    rows.push_back(
        {row.row, top, row.height, row_fingerprint(row.row, QRectF(0, top, width, row.height))});
  }

  // What has to be painted again: everything, or the strip that scrolled
  // into view, the rows that changed or moved in the content, and what no
  // row covers.
  const QRect all(QPoint(0, 0), size);
  const int scrolled = offset - painted_.offset;
  QRegion dirty;
  if (!painted_.valid || painted_.frame != frame || std::abs(scrolled) >= size.height()) {
    dirty = all;
  } else {
    if (scrolled != 0) {
      scroll_lines(buffer_, static_cast<int>(std::lround(scrolled * ratio)));
      dirty += scrolled > 0 ? QRect(0, size.height() - scrolled, size.width(), scrolled)
                            : QRect(0, 0, size.width(), -scrolled);
    }
    auto before = painted_.rows.begin();
    for (const PaintedRow& now : rows) {
      while (before != painted_.rows.end() && before->row < now.row) ++before;
      const bool kept = before != painted_.rows.end() && before->row == now.row &&
                        now.print.body != 0 && before->print.body == now.print.body &&
                        before->height == now.height &&
                        std::abs(before->top - scrolled - now.top) < kSamePlace;
      if (!kept) {
        dirty += rows_rect(now.top, now.height, size.width()) & all;
        continue;
      }
      for (std::size_t i = 0; i < now.print.parts.size(); ++i) {
        const RowPart& part = now.print.parts[i];
        const RowPart& was = before->print.parts[i];
        if (part.print == was.print && part.top == was.top && part.height == was.height) continue;
        for (const RowPart* band : {&was, &part}) {
          dirty += rows_rect(now.top + band->top, band->height, size.width()) & all;
        }
      }
    }
    if (rows.empty()) {
      dirty = all;
    } else {
      if (rows.front().top > 0) dirty += rows_rect(0, rows.front().top, size.width()) & all;
      const double bottom = rows.back().top + rows.back().height;
      if (bottom < size.height()) {
        dirty += rows_rect(bottom, size.height() - bottom, size.width()) & all;
      }
    }
  }

  if (!dirty.isEmpty()) {
    QPainter painter(&buffer_);
    painter.setLayoutDirection(viewport()->layoutDirection());
    painter.setFont(viewport()->font());
    painter.setClipRegion(dirty);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(all, backdrop);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Each row only where it is dirty: a row whose divider alone changed,
    // or that scrolled in by a strip, draws just that much.
    for (const PaintedRow& row : rows) {
      const QRegion part = dirty & rows_rect(row.top, row.height, size.width());
      if (part.isEmpty()) continue;
      painter.setClipRegion(part);
      paint_row(painter, row.row, QRectF(0, row.top, width, row.height));
    }
  }
  target.setCompositionMode(QPainter::CompositionMode_Source);
  target.drawImage(QPointF(0, 0), buffer_);
  target.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painted_ = {true, offset, frame, std::move(rows)};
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
