/*
 * Works out where the hover preview would sit for one candidate side and what that costs.
 * preview_window_fit chains the three rectangle helpers: it places the preview beside an anchor,
 * pushes it inside the bounds, then measures the overlap with the panel. Nothing is stored between
 * calls, so sides can be tried in any order. The two text helpers stand apart: one measures a
 * line's width, the other maps UTF-16 positions to byte offsets.
 */
#include "app/clipboard/preview_geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>

#include "core/text/utf8.h"

namespace sv::app::clipboard {

RectF preview_window_anchor(const RectF& a, PreviewSide side, double w, double h, double gap) {
  switch (side) {
    case PreviewSide::Right:
      return {a.x + a.width + gap, a.y + a.height / 2 - h / 2, w, h};
    case PreviewSide::Left:
      return {a.x - gap - w, a.y + a.height / 2 - h / 2, w, h};
    case PreviewSide::Below:
      return {a.x + a.width / 2 - w / 2, a.y + a.height + gap, w, h};
    case PreviewSide::Above:
      return {a.x + a.width / 2 - w / 2, a.y - gap - h, w, h};
  }
  // Reached only with a value outside the enum; the preview then starts at the anchor's own
  // corner.
  return {a.x, a.y, w, h};
}

RectF preview_rect_clamp(const RectF& r, const RectF& b) {
  // std::clamp needs its upper limit to be no lower than the lower one. For a 1200 wide preview in
  // bounds 0 to 1000 the limit would be -200, so std::max raises it to 0.
  return {std::clamp(r.x, b.x, std::max(b.x + b.width - r.width, b.x)),
          std::clamp(r.y, b.y, std::max(b.y + b.height - r.height, b.y)), r.width, r.height};
}

std::optional<RectF> preview_rect_intersect(const RectF& a, const RectF& b) {
  const double left = std::max(a.x, b.x);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double top = std::max(a.y, b.y);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return std::nullopt;
  return RectF{left, top, right - left, bottom - top};
}

double preview_window_fit(const PlacementRequest& request, PreviewSide side) {
  RectF anchor = request.anchor;
  // Above and below go over or under the whole panel, centred on the row.
  if (side == PreviewSide::Below || side == PreviewSide::Above) {
    // The row still gives the horizontal centre, while the top and height come from the panel.
    anchor = {request.anchor.x, request.reference.y, request.anchor.width,
              request.reference.height};
  }
  const RectF placed = preview_rect_clamp(
      preview_window_anchor(anchor, side, request.width, request.height, request.gap),
      request.bounds);
  const auto overlap = preview_rect_intersect(placed, request.reference);
  return overlap ? overlap->width * overlap->height : 0.0;
}

double preview_text_metrics(std::string_view text, double font_size, double scale) {
  QFont font(QStringLiteral("Segoe UI"));
  // QFont takes whole pixel sizes above zero, so 13.5 becomes 14 and anything that rounds below 1
  // is raised to 1.
  font.setPixelSize(std::max(1, static_cast<int>(font_size + 0.5)));
  const QFontMetricsF metrics(font);
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return metrics.horizontalAdvance(line) / scale;
}

// Walks the text once, counting units, and records the first character boundary at or past each
// position. In "a😀b" the boundaries are units 0, 1 and 3, so unit 2 gives byte 5.
std::pair<std::size_t, std::size_t> utf16_range_to_bytes(std::string_view text, std::size_t start,
                                                         std::size_t end) {
  std::optional<std::size_t> byte_start;
  std::optional<std::size_t> byte_end;
  std::size_t units = 0;  // UTF-16 code units before the character at `pos`
  std::size_t pos = 0;
  while (pos < text.size() && !(byte_start && byte_end)) {
    if (!byte_start && units >= start) byte_start = pos;
    if (!byte_end && units >= end) byte_end = pos;
    const auto c = core::text::decode_utf8(text, pos);
    if (!c) ++pos;  // an invalid byte counts as one unit
    units += c && *c > 0xFFFF ? 2 : 1;
  }
  // A position at or past the end is never met inside the loop and becomes the text's size.
  const std::size_t first = byte_start.value_or(text.size());
  const std::size_t last = byte_end.value_or(text.size());
  // A reversed range collapses to an empty one at its end.
  return {std::min(first, last), last};
}

}  // namespace sv::app::clipboard
