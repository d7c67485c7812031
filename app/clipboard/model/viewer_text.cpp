/*
 * Maps a recognised line's quadrilateral into display pixels, reduces it to an axis with a
 * thickness and projects the pointer onto that axis; the hit test, the distance, the nearest line
 * and the caret lookup rest on this one projection. Nothing is cached, so a result holds just for
 * the DisplayRect it was computed with. Separately, a drag over numbered elements rebuilds its
 * selection from the set saved in base, and percentile picks one of the samples by rank.
 */
#include "app/clipboard/model/viewer_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sv::app::clipboard {
namespace {

PointF midpoint(PointF a, PointF b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }

float length(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

AxisProjection project_line(const TextLine& line, const DisplayRect& rect, float px, float py,
                            LineAxis* axis_out = nullptr) {
  const LineAxis axis = text_line_axis(text_quad_to_display(rect, line.quad));
  if (axis_out) *axis_out = axis;
  return text_line_project(axis, px, py);
}

}  // namespace

Quad text_quad_to_display(const DisplayRect& rect, const Quad& normalised) {
  // In C++ the remainder keeps the sign of the dividend, so -1 % 4 is -1; adding 4 and reducing
  // again gives 3.
  const int turns = ((rect.quarter_turns % 4) + 4) % 4;
  Quad out;
  // Turns within the unit square first, then scales, so width and height are those of the image as
  // already turned. The points keep their order, which text_line_axis relies on to find the start
  // and end edges.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float u = normalised[i].x;
    const float v = normalised[i].y;
    PointF turned;
    switch (turns) {
      case 1:
        turned = {1.0f - v, u};
        break;
      case 2:
        turned = {1.0f - u, 1.0f - v};
        break;
      case 3:
        turned = {v, 1.0f - u};
        break;
      default:
        turned = {u, v};
        break;
    }
    out[i] = {rect.x + turned.x * rect.width, rect.y + turned.y * rect.height};
  }
  return out;
}

LineAxis text_line_axis(const Quad& quad) {
  return LineAxis{.start = midpoint(quad[0], quad[3]),
                  .end = midpoint(quad[1], quad[2]),
                  .thickness = (length(quad[0], quad[3]) + length(quad[1], quad[2])) / 2.0f};
}

AxisProjection text_line_project(const LineAxis& axis, float px, float py) {
  const float vx = axis.end.x - axis.start.x;
  const float vy = axis.end.y - axis.start.y;
  // A degenerate axis never divides by zero.
  const float len = std::max(std::hypot(vx, vy), std::numeric_limits<float>::epsilon());
  const float wx = px - axis.start.x;
  const float wy = py - axis.start.y;
  // The dot product over the squared length gives t, the cross product over the length gives d.
  // For an axis from (10, 45) to (110, 45), the point (60, 49) has t = 5000 / 10000 = 0.5 and d =
  // 400 / 100 = 4.
  return AxisProjection{.t = (wx * vx + wy * vy) / (len * len),
                        .d = std::abs(wx * vy - wy * vx) / len};
}

std::optional<std::size_t> text_line_hit(std::span<const ViewerTextLine> lines,
                                         const DisplayRect& rect, float px, float py) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].characters() == 0) continue;
    LineAxis axis;
    const AxisProjection p = project_line(*lines[i].line, rect, px, py, &axis);
    if (p.t >= 0.0f && p.t <= 1.0f && p.d <= axis.thickness / 2.0f) return i;
  }
  return std::nullopt;
}

float text_line_distance(const TextLine& line, const DisplayRect& rect, float px, float py) {
  LineAxis axis;
  const AxisProjection p = project_line(line, rect, px, py, &axis);
  const float axis_length = length(axis.start, axis.end);
  // How far the point lies beyond either end, in pixels: t = 1.25 on an axis 100 long is 25.
  const float along = p.t < 0.0f   ? axis_length * -p.t
                      : p.t > 1.0f ? (p.t - 1.0f) * axis_length
                                   : 0.0f;
  const float across = std::max(p.d - axis.thickness / 2.0f, 0.0f);
  return std::hypot(along, across);
}

std::optional<std::size_t> text_line_nearest(std::span<const ViewerTextLine> lines,
                                             const DisplayRect& rect, float px, float py) {
  std::optional<std::size_t> nearest;
  float best = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].characters() == 0) continue;
    const float distance = text_line_distance(*lines[i].line, rect, px, py);
    // The strict comparison keeps the earlier line on a tie.
    if (!nearest || distance < best) {
      nearest = i;
      best = distance;
    }
  }
  return nearest;
}

std::size_t text_char_boundary_at(std::span<const ViewerTextLine> lines, std::size_t index,
                                  const DisplayRect& rect, float px, float py) {
  const ViewerTextLine& line = lines[index];
  const float t = project_line(*line.line, rect, px, py).t;
  const std::vector<float>& b = line.boundaries;
  if (b.empty()) return line.start;
  // The first boundary not below t, so t lies between d - 1 and d. With boundaries 0, 0.25, 0.5
  // and t = 0.3, d is 2 and the nearer caret is 1. The two checks below clamp points beyond the
  // ends.
  const std::size_t d =
      static_cast<std::size_t>(std::lower_bound(b.begin(), b.end(), t) - b.begin());
  if (d == 0) return line.start;
  if (d == b.size()) return line.start + b.size() - 1;
  const bool earlier = t - b[d - 1] <= b[d] - t;
  return line.start + (earlier ? d - 1 : d);
}

void range_selection_drag_to(RangeSelection& selection, std::size_t element) {
  if (selection.mode == RangeSelection::Mode::None) return;
  const std::size_t from = std::min(selection.anchor, element);
  const std::size_t to = std::max(selection.anchor, element);
  // Starting from base rather than selected gives elements their former state back when the drag
  // returns towards the anchor.
  std::set<std::size_t> result = selection.base;
  for (std::size_t i = from; i <= to; ++i) {
    if (selection.mode == RangeSelection::Mode::Select) {
      result.insert(i);
    } else {
      result.erase(i);
    }
  }
  selection.selected = std::move(result);
}

// The anchor stays as it was; with mode None a drag no longer reads it.
void range_selection_clear(RangeSelection& selection) {
  selection.selected.clear();
  selection.base.clear();
  selection.mode = RangeSelection::Mode::None;
}

double percentile(std::span<const double> samples, double p) {
  if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  // The nearest rank counted from 0, without interpolation. A p below 0 or above 100 yields the
  // smallest or largest sample, and testing rank first keeps a negative value out of the unsigned
  // cast.
  const double rank = std::round(static_cast<double>(sorted.size() - 1) * p / 100.0);
  const std::size_t index =
      rank <= 0.0 ? 0 : std::min(static_cast<std::size_t>(rank), sorted.size() - 1);
  return sorted[index];
}

}  // namespace sv::app::clipboard
