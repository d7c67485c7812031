#pragma once

// Where the hover preview of a list row goes: a rectangle beside the row
// (or above or below the whole panel), moved inside the display, and how
// much of the panel it would still cover. The previewing code tries the
// sides in turn and keeps the one that covers the panel least. Also the
// text measures the preview uses.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace sv::app::clipboard {

// Logical pixels, y growing downwards.
struct RectF {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const RectF&, const RectF&) = default;
};

enum class PreviewSide : std::uint8_t { Right, Left, Below, Above };

struct PlacementRequest {
  RectF anchor;     // the row
  RectF reference;  // the panel
  double width = 0;
  double height = 0;
  double gap = 0;
  RectF bounds;  // the display's usable area
};

[[nodiscard]] RectF preview_window_anchor(const RectF& anchor, PreviewSide side, double width,
                                          double height, double gap);
// Moved inside the bounds, size unchanged; a rectangle larger than the
// bounds sits at their left or top edge.
[[nodiscard]] RectF preview_rect_clamp(const RectF& rect, const RectF& bounds);
// None when the rectangles do not overlap (touching edges do not).
[[nodiscard]] std::optional<RectF> preview_rect_intersect(const RectF& a, const RectF& b);
// The area of the placed preview that lies over the panel.
[[nodiscard]] double preview_window_fit(const PlacementRequest& request, PreviewSide side);

// The width of the text as one line in the preview font ("Segoe UI") at the
// pixel size, divided by the scale. Needs a running QGuiApplication.
[[nodiscard]] double preview_text_metrics(std::string_view text, double font_size, double scale);

// A UTF-16 range of a UTF-8 text as the byte range of the same characters;
// a position inside a surrogate pair moves to the next character.
[[nodiscard]] std::pair<std::size_t, std::size_t> utf16_range_to_bytes(std::string_view text,
                                                                       std::size_t start,
                                                                       std::size_t end);

}  // namespace sv::app::clipboard
