/*
 * Computes the panel's sizes and rectangles as pure functions, with no window calls and no state
 * kept between them. Logical sizes pass through saturate_round to become physical pixels; the
 * minimum client size then gains the frame to become the minimum outer size. For a drag,
 * panel_border_hit or panel_hit_of names the part that was caught, and panel_drag_rect turns that
 * and the cursor's movement into a new rectangle.
 */
#include "os/panel_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sv::os {

std::optional<PanelHit> panel_hit_of(std::int32_t code) {
  // The range test relies on the border values running from 10 to 17 without a gap; codes 3 to 9
  // and 18 give nothing.
  if (code == static_cast<std::int32_t>(PanelHit::Caption) ||
      (code >= static_cast<std::int32_t>(PanelHit::Left) &&
       code <= static_cast<std::int32_t>(PanelHit::BottomRight))) {
    return static_cast<PanelHit>(code);
  }
  return std::nullopt;
}

std::int32_t saturate_round(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it. The
  // limits are likewise tested before the cast, because converting an out-of-range double is
  // undefined too.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

std::pair<std::int32_t, std::int32_t> logical_to_physical_size(double width, double height,
                                                               double factor) {
  auto side = [factor](double logical) {
    // Rounds before raising: 0.4 becomes 0 and then 1, while 1.5 becomes 2 and stays.
    const std::int32_t physical = saturate_round(logical * factor);
    return physical < 2 ? 1 : physical;
  };
  return {side(width), side(height)};
}

Rect fit_rect_into_area(std::int32_t x, std::int32_t y, const Rect& area, std::int32_t width,
                        std::int32_t height) {
  // 64-bit arithmetic: an area or a size near the i32 limits must not wrap.
  const std::int64_t area_width = std::max<std::int64_t>(1, std::int64_t{area.right} - area.left);
  const std::int64_t area_height = std::max<std::int64_t>(1, std::int64_t{area.bottom} - area.top);
  const std::int64_t w = width <= 0 ? 1 : std::min<std::int64_t>(width, area_width);
  const std::int64_t h = height <= 0 ? 1 : std::min<std::int64_t>(height, area_height);
  const std::int64_t area_right = std::int64_t{area.left} + area_width;
  const std::int64_t area_bottom = std::int64_t{area.top} + area_height;
  // With x 1900, width 400 and an area from 0 to 1920, the right limit gives 1520. As w is never
  // wider than the area, that limit is not left of the area's left edge, and the two bounds can't
  // conflict.
  const std::int64_t fx =
      std::max<std::int64_t>(area.left, std::min<std::int64_t>(x, area_right - w));
  const std::int64_t fy =
      std::max<std::int64_t>(area.top, std::min<std::int64_t>(y, area_bottom - h));
  return {static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy),
          static_cast<std::int32_t>(fx + w), static_cast<std::int32_t>(fy + h)};
}

std::pair<std::int32_t, std::int32_t> panel_minimum_client_size(std::uint32_t dpi,
                                                                const PanelMinimum& minimum) {
  // 96 dpi is scale 1. At 144 dpi and scale 1 the factor is 1.5, so 280 x 400 becomes 420 x 600. A
  // dpi of 0 is taken as 1.
  const double s = static_cast<double>(std::max<std::uint32_t>(dpi, 1)) / 96.0 * minimum.scale;
  return {saturate_round(minimum.width * s), saturate_round(minimum.height * s)};
}

FrameSizes frame_sizes(const Rect& window, const Rect& client) {
  // Both rectangles must use the same coordinates. A window at 100 to 500 with its client at 108
  // to 492 has 8 pixels on the left and on the right.
  return {client.left - window.left, client.top - window.top, window.right - client.right,
          window.bottom - client.bottom};
}

std::pair<std::int32_t, std::int32_t> panel_minimum_track_size(
    const FrameSizes& frame, std::pair<std::int32_t, std::int32_t> minimum_client,
    const std::optional<Rect>& work) {
  const std::int32_t horizontal = frame.left + frame.right;
  const std::int32_t vertical = frame.top + frame.bottom;
  if (!work) return {horizontal + minimum_client.first, vertical + minimum_client.second};
  // A work area 400 wide with 16 pixels of frame leaves 384 for a client minimum of 420, so the
  // outer width is 400. One client pixel remains even when the frame alone fills the work area.
  const std::int32_t width =
      std::max(1, std::min(minimum_client.first, work->width() - horizontal));
  const std::int32_t height =
      std::max(1, std::min(minimum_client.second, work->height() - vertical));
  return {horizontal + width, vertical + height};
}

std::optional<PanelHit> panel_border_hit(std::int32_t width, std::int32_t height, std::int32_t x,
                                         std::int32_t y, std::int32_t band) {
  if (x < 0 || y < 0 || x >= width || y >= height || band <= 0) return std::nullopt;
  const std::int32_t corner = 2 * band;
  const bool left = x < band;
  const bool right = x >= width - band;
  const bool top = y < band;
  const bool bottom = y >= height - band;
  if (!left && !right && !top && !bottom) return std::nullopt;
  // Near a corner on either of its edges.
  const bool near_left = x < corner;
  const bool near_right = x >= width - corner;
  const bool near_top = y < corner;
  const bool near_bottom = y >= height - corner;
  // Corners are tested before plain sides, or they would never be reported. With a band of 6 the
  // point (11, 2) is on the top band and within 12 of the left, so it is TopLeft; (12, 2) is just
  // Top. In a window too small for separate corners the earlier test wins.
  if ((top && near_left) || (left && near_top)) return PanelHit::TopLeft;
  if ((top && near_right) || (right && near_top)) return PanelHit::TopRight;
  if ((bottom && near_left) || (left && near_bottom)) return PanelHit::BottomLeft;
  if ((bottom && near_right) || (right && near_bottom)) return PanelHit::BottomRight;
  if (left) return PanelHit::Left;
  if (right) return PanelHit::Right;
  return top ? PanelHit::Top : PanelHit::Bottom;
}

PanelDragStep panel_drag_rect(const Rect& start, std::int32_t dx, std::int32_t dy, PanelHit hit,
                              std::int32_t min_width, std::int32_t min_height) {
  // Raised to 1 so that a border dragged past the opposite one can't turn the rectangle inside
  // out.
  min_width = std::max(min_width, 1);
  min_height = std::max(min_height, 1);
  if (hit == PanelHit::Caption) {
    return {{start.left + dx, start.top + dy, start.right + dx, start.bottom + dy}, true};
  }
  const bool left =
      hit == PanelHit::Left || hit == PanelHit::TopLeft || hit == PanelHit::BottomLeft;
  const bool right =
      hit == PanelHit::Right || hit == PanelHit::TopRight || hit == PanelHit::BottomRight;
  const bool top = hit == PanelHit::Top || hit == PanelHit::TopLeft || hit == PanelHit::TopRight;
  const bool bottom =
      hit == PanelHit::Bottom || hit == PanelHit::BottomLeft || hit == PanelHit::BottomRight;
  Rect rect = start;
  // Each edge is derived from the start rectangle, so dx and dy are the whole movement since the
  // drag began, not the last step. The opposite edge stays put: from 100 to 500 with a minimum of
  // 300, dx 1000 stops the left edge at 200.
  if (left) rect.left = std::min(start.left + dx, start.right - min_width);
  if (right) rect.right = std::max(start.right + dx, start.left + min_width);
  if (top) rect.top = std::min(start.top + dy, start.bottom - min_height);
  if (bottom) rect.bottom = std::max(start.bottom + dy, start.top + min_height);
  return {rect, false};
}

Rect window_rect_for_client(const Rect& window, const Rect& client, const Rect& target_client) {
  // Moves each window edge as far as its client edge has to go: a client left going from 108 to
  // 1000 takes a window left of 100 to 992, keeping the 8 pixels between them.
  return {window.left + (target_client.left - client.left),
          window.top + (target_client.top - client.top),
          window.right + (target_client.right - client.right),
          window.bottom + (target_client.bottom - client.bottom)};
}

std::pair<std::int32_t, std::int32_t> work_area_centre(const Rect& work) {
  // Half the size is added to the near edge instead of averaging the edges: from -1921 to 0 this
  // gives -1921 + 960 = -961, where a truncated average would give -960.
  return {work.left + work.width() / 2, work.top + work.height() / 2};
}

}  // namespace sv::os
