#include "ui/list/variable_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QHideEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>

#include "ui/hash_mix.h"
#include "ui/scrollbar.h"

namespace sv::ui {

namespace {

// A row moved by the scroll is where a full paint would put it when its
// place differs by less than this (far below what the rasteriser resolves).
constexpr double kSamePlace = 1.0 / 1024;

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

// The device line a row's picture starts at: the line of the row's top,
// where a top a hair above a line counts as on it.
int picture_base(double device_top) {
  return static_cast<int>(std::floor(device_top + kSamePlace));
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
  // Runs once the events waiting behind the paint are handled.
  ahead_timer_.setSingleShot(true);
  ahead_timer_.setInterval(0);
  connect(&ahead_timer_, &QTimer::timeout, this, [this] { paint_ahead(); });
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

bool VariableList::paint_last_frame(QPainter& painter) {
  if (!painted_.valid || buffer_.size() != viewport()->size() * viewport()->devicePixelRatioF()) {
    return false;
  }
  painter.drawImage(QPointF(0, 0), buffer_);
  return true;
}

void VariableList::paint_direct(QPainter& painter) {
  painted_.valid = false;
  const float width = state_.viewport_width();
  for (const auto& row : state_.laid_out()) {
    if (row.top + row.height <= 0 || row.top >= state_.viewport_height()) continue;
    paint_row(painter, row.row, QRectF(0, row.top, width, row.height));
  }
}

// How far the rows in view moved up since the last paint (down when
// negative). Usually the change of the whole-pixel scroll position; but a
// row measured above the viewport moves the content under it, and then the
// rows in view move by less than the scroll position did: the distance is
// the one most rows that kept their height agree on.
bool VariableList::only_moved(const PaintedRow& before, const PaintedRow& now, int scrolled) {
  return before.row == now.row && now.print.body != 0 && before.print.body == now.print.body &&
         before.height == now.height && std::abs(before.top - scrolled - now.top) < kSamePlace;
}

int VariableList::distance_moved(const std::vector<PaintedRow>& before,
                                 const std::vector<PaintedRow>& now, int offset_change) {
  std::vector<std::pair<double, int>> votes;
  auto was = before.begin();
  for (const auto& row : now) {
    while (was != before.end() && was->row < row.row) ++was;
    if (was == before.end()) break;
    if (was->row != row.row || was->height != row.height) continue;
    const double moved = was->top - row.top;
    auto vote = std::find_if(votes.begin(), votes.end(),
                             [&](const auto& v) { return std::abs(v.first - moved) < kSamePlace; });
    if (vote == votes.end()) {
      votes.emplace_back(moved, 1);
    } else {
      ++vote->second;
    }
  }
  const auto best = std::max_element(
      votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (best == votes.end() || std::abs(best->first - std::round(best->first)) >= kSamePlace) {
    return offset_change;
  }
  return static_cast<int>(std::lround(best->first));
}

void VariableList::paint_buffered(QPainter& target, const QColor& backdrop) {
  const QSize size = viewport()->size();
  const qreal ratio = viewport()->devicePixelRatioF();
  const QImage::Format format = target_format(target);
  if (buffer_.size() != size * ratio || buffer_.format() != format ||
      buffer_.devicePixelRatio() != ratio) {
    buffer_ = QImage(size * ratio, format);
    buffer_.setDevicePixelRatio(ratio);
    forget_painted_rows();
  }
  // Fonts resolve against the same resolution as on the viewport.
  buffer_.setDotsPerMeterX(static_cast<int>(std::lround(viewport()->logicalDpiX() / 0.0254)));
  buffer_.setDotsPerMeterY(static_cast<int>(std::lround(viewport()->logicalDpiY() / 0.0254)));

  // The rows are painted at the whole pixel nearest the scroll position.
  const float scroll = state_.scroll_px();
  const int offset = static_cast<int>(std::lround(scroll));
  const float width = state_.viewport_width();
  std::uint64_t frame = frame_fingerprint();
  hash_mix(frame, backdrop.rgba64());
  hash_mix(frame, std::hash<float>{}(width));
  ++paints_;
  if (frame != painted_.frame) forget_row_pictures();
  // A picture neither drawn by the last paint nor painted ahead after it
  // goes: the fingerprints it was made for may name rows that are gone.
  std::erase_if(pictures_, [&](const RowPicture& picture) { return picture.used + 1 < paints_; });
  painted_backdrop_ = backdrop;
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
  // row covers. Rows painted again whole are told from those of which only
  // a band changed.
  const QRect all(QPoint(0, 0), size);
  const int scrolled =
      painted_.valid ? distance_moved(painted_.rows, rows, offset - painted_.offset) : 0;
  QRegion dirty;
  std::vector<bool> whole(rows.size(), true);
  const bool everything =
      !painted_.valid || painted_.frame != frame || std::abs(scrolled) >= size.height();
  if (everything) {
    dirty = all;
  } else {
    if (scrolled != 0) {
      scroll_lines(buffer_, static_cast<int>(std::lround(scrolled * ratio)));
      dirty += scrolled > 0 ? QRect(0, size.height() - scrolled, size.width(), scrolled)
                            : QRect(0, 0, size.width(), -scrolled);
    }
    auto before = painted_.rows.begin();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const PaintedRow& now = rows[i];
      while (before != painted_.rows.end() && before->row < now.row) ++before;
      const bool kept = before != painted_.rows.end() && only_moved(*before, now, scrolled);
      if (!kept) {
        dirty += rows_rect(now.top, now.height, size.width()) & all;
        continue;
      }
      whole[i] = false;
      for (std::size_t p = 0; p < now.print.parts.size(); ++p) {
        const RowPart& part = now.print.parts[p];
        const RowPart& was = before->print.parts[p];
        if (part == was) continue;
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
    // Rows painted again whole come from their pictures, copied in once
    // the painter is done; the others are painted where they are dirty: a
    // row whose divider alone changed draws just that band.
    std::vector<std::pair<std::size_t, std::size_t>> copies;  // row, picture
    {
      QPainter painter(&buffer_);
      painter.setLayoutDirection(viewport()->layoutDirection());
      painter.setFont(viewport()->font());
      painter.setClipRegion(dirty);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(all, backdrop);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const PaintedRow& row = rows[i];
        const QRegion part = dirty & rows_rect(row.top, row.height, size.width());
        if (part.isEmpty()) continue;
        if (whole[i]) {
          if (const auto picture = row_picture(row, backdrop)) {
            copies.emplace_back(i, *picture);
            continue;
          }
        }
        painter.setClipRegion(part);
        paint_row(painter, row.row, QRectF(0, row.top, width, row.height));
      }
    }
    // A row painted again whole is dirty all over: the lines of it in view
    // are copied as they are.
    const auto line_bytes = static_cast<std::size_t>(buffer_.bytesPerLine());
    for (const auto& [i, picture_index] : copies) {
      const RowPicture& picture = pictures_[picture_index];
      const int base = picture_base(rows[i].top * ratio);
      const int from = std::max(base + picture.owned_from, 0);
      const int to = std::min(base + picture.owned_to, buffer_.height());
      if (from >= to) continue;
      std::memcpy(buffer_.scanLine(from), picture.image.constScanLine(from - base),
                  line_bytes * static_cast<std::size_t>(to - from));
    }
  }
  target.setCompositionMode(QPainter::CompositionMode_Source);
  target.drawImage(QPointF(0, 0), buffer_);
  target.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painted_ = {true, offset, everything ? 0 : scrolled, frame, std::move(rows)};
  if (painted_.scrolled != 0) ahead_timer_.start();
}

std::optional<std::size_t> VariableList::row_picture(const PaintedRow& row,
                                                     const QColor& backdrop) {
  if (!row_pictures_ || row.print.body == 0) return std::nullopt;
  // In device pixels: the row's top lies `shift` below the picture's top.
  const qreal ratio = buffer_.devicePixelRatio();
  const double top = row.top * ratio;
  const double shift = top - picture_base(top);
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    RowPicture& picture = pictures_[i];
    if (picture.row == row.row && picture.height == row.height &&
        std::abs(picture.shift - shift) < kSamePlace && picture.print == row.print) {
      picture.used = paints_;
      if (picture.owned_from >= picture.owned_to) return std::nullopt;
      return i;
    }
  }
  const double bottom = shift + row.height * ratio;
  const auto lines = static_cast<int>(std::ceil(bottom - kSamePlace));
  if (lines <= 0) return std::nullopt;
  QImage image(buffer_.width(), lines, buffer_.format());
  image.setDevicePixelRatio(ratio);
  image.setDotsPerMeterX(buffer_.dotsPerMeterX());
  image.setDotsPerMeterY(buffer_.dotsPerMeterY());
  image.fill(backdrop);
  // The backdrop as the picture stores it, to tell lines the row left alone.
  const quint32 blank =
      image.depth() == 32 ? *reinterpret_cast<const quint32*>(image.constScanLine(0)) : 0;
  {
    QPainter painter(&image);
    painter.setLayoutDirection(viewport()->layoutDirection());
    painter.setFont(viewport()->font());
    paint_row(painter, row.row, QRectF(0, shift / ratio, state_.viewport_width(), row.height));
  }
  // A line the row shares with a neighbour (its top or bottom between
  // pixels) is left to the frame's own paint. The row must not draw into
  // it: the picture would hide the neighbour's part.
  auto blank_line = [&](int y) {
    const auto* pixels = reinterpret_cast<const quint32*>(image.constScanLine(y));
    return image.depth() == 32 && std::all_of(pixels, pixels + image.width(),
                                              [&](quint32 pixel) { return pixel == blank; });
  };
  int owned_from = shift < kSamePlace ? 0 : 1;
  int owned_to = bottom - std::floor(bottom) < kSamePlace ? lines : lines - 1;
  if ((owned_from == 1 && !blank_line(0)) || (owned_to < lines && !blank_line(lines - 1))) {
    owned_to = owned_from;  // not usable: painted in place every time
  }
  pictures_.push_back(
      {row.row, row.height, shift, row.print, std::move(image), owned_from, owned_to, paints_});
  if (owned_from >= owned_to) return std::nullopt;
  return pictures_.size() - 1;
}

void VariableList::paint_ahead() {
  if (!row_pictures_ || !painted_.valid || painted_.scrolled == 0 || !isVisible()) return;
  // The next frame is expected as far again.
  const int distance = painted_.scrolled;
  const int offset = painted_.offset + distance;
  const double next_scroll = static_cast<double>(state_.scroll_px()) + distance;
  std::optional<std::size_t> next_top;
  for (const auto& row : state_.laid_out()) {
    const double top = state_.row_top(row.row);
    if (top <= next_scroll && next_scroll < top + row.height) {
      next_top = row.row;
      break;
    }
  }
  if (!next_top) return;  // further than the rows laid out around the viewport
  const double height = viewport()->height();
  const float width = state_.viewport_width();
  predict_top_row(next_top);
  for (const auto& laid : state_.laid_out()) {
    const double top = static_cast<double>(state_.row_top(laid.row)) - offset;
    if (top + laid.height <= 0 || top >= height) continue;
    const PaintedRow row{laid.row, top, laid.height,
                         row_fingerprint(laid.row, QRectF(0, top, width, laid.height))};
    // A row the next frame only moves needs no picture.
    const bool moved =
        std::any_of(painted_.rows.begin(), painted_.rows.end(),
                    [&](const PaintedRow& painted) { return only_moved(painted, row, distance); });
    if (!moved) (void)row_picture(row, painted_backdrop_);
  }
  predict_top_row(std::nullopt);
}

void VariableList::hideEvent(QHideEvent* event) {
  ahead_timer_.stop();
  forget_row_pictures();
  QAbstractScrollArea::hideEvent(event);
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
