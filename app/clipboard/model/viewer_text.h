#pragma once

// The geometry and selection state behind the recognised text that the
// image viewer draws over an image, and the range selection that a pointer
// drag builds over numbered elements (the preview's word chips).
//
// A recognised line comes with a quadrilateral in coordinates normalised to
// the image (0 to 1), its points in the order start-top, end-top,
// end-bottom, start-bottom. Display coordinates are pixels of the drawn
// image, which may be turned by quarter turns.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace sv::app::clipboard {

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

using Quad = std::array<PointF, 4>;

// One recognised line of an image.
struct TextLine {
  std::string text;
  Quad quad;
};

// Where the image is drawn, and how many quarter turns (clockwise, taken
// modulo 4) it is turned by.
struct DisplayRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  int quarter_turns = 0;
};

// A line reduced to its axis (middle of the start edge to the middle of the
// end edge) and its thickness.
struct LineAxis {
  PointF start;
  PointF end;
  float thickness = 0;
};

// A recognised line as the viewer holds it.
struct ViewerTextLine {
  std::shared_ptr<const TextLine> line;
  // Caret positions along the axis as fractions of it, ascending, one more
  // than the line's characters.
  std::vector<float> boundaries;
  // The offset of the line's first character in the joined text: the lines
  // in order, one separator character between two, counted in Unicode
  // scalar values.
  std::size_t start = 0;

  // The line's number of characters; a line without any is left out of
  // hits, highlights and the nearest-line search.
  [[nodiscard]] std::size_t characters() const {
    return boundaries.empty() ? 0 : boundaries.size() - 1;
  }
};

[[nodiscard]] Quad text_quad_to_display(const DisplayRect& rect, const Quad& normalised);
[[nodiscard]] LineAxis text_line_axis(const Quad& quad);

// t: the position along the axis (0 at its start, 1 at its end, outside
// beyond them); d: the distance from the axis line.
struct AxisProjection {
  float t = 0;
  float d = 0;
};
[[nodiscard]] AxisProjection text_line_project(const LineAxis& axis, float px, float py);

// The first line, in list order, whose band holds the point; lines without
// characters are skipped.
[[nodiscard]] std::optional<std::size_t> text_line_hit(std::span<const ViewerTextLine> lines,
                                                       const DisplayRect& rect, float px, float py);
// The distance from the point to the line's band (0 inside it).
[[nodiscard]] float text_line_distance(const TextLine& line, const DisplayRect& rect, float px,
                                       float py);
// The line with characters nearest to the point, the earlier one on a tie;
// nothing when no line has characters.
[[nodiscard]] std::optional<std::size_t> text_line_nearest(std::span<const ViewerTextLine> lines,
                                                           const DisplayRect& rect, float px,
                                                           float py);

// The caret position in the whole text for a point over line `index` (a
// valid index): the nearer caret along the axis, the earlier one on a tie.
[[nodiscard]] std::size_t text_char_boundary_at(std::span<const ViewerTextLine> lines,
                                                std::size_t index, const DisplayRect& rect,
                                                float px, float py);

// The selection a drag builds: from the anchor to the element under the
// pointer, added to (Select) or removed from (Deselect) the selection as it
// was when the drag started.
struct RangeSelection {
  enum class Mode : std::uint8_t { Deselect, Select, None };
  std::set<std::size_t> selected;
  std::size_t anchor = 0;
  std::set<std::size_t> base;
  Mode mode = Mode::None;
};

void range_selection_drag_to(RangeSelection& selection, std::size_t element);
void range_selection_clear(RangeSelection& selection);

// The p-th percentile (0 to 100) of the samples by the nearest rank; NaN
// for no samples.
[[nodiscard]] double percentile(std::span<const double> samples, double p);

}  // namespace sv::app::clipboard
