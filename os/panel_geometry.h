#pragma once

// The panel window's geometry rules, the same on every desktop: physical
// sizes from logical ones, keeping a rectangle inside a work area, the
// minimum size the panel may be resized to, and the rectangle of its own
// move and resize drag. All rectangles are physical screen pixels; a logical
// size is in device-independent pixels of 1/96 inch.

#include <cstdint>
#include <optional>
#include <utility>

#include "os/rect.h"

namespace sv::os {

// One display monitor.
struct MonitorInfo {
  Rect monitor;
  Rect work;
  std::int32_t anchor_x = 0;
  std::int32_t anchor_y = 0;
  std::uint32_t dpi = 96;  // effective DPI, at least 1
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// The logical minimum client size of the panel and the extra factor (its text
// scale) applied on top of the monitor's DPI scale.
struct PanelMinimum {
  double width = 0;
  double height = 0;
  double scale = 1;
};

// Where a drag of the panel started: its caption, or one of its borders.
// The values are those of Windows' hit-test codes.
enum class PanelHit : std::int32_t {
  Caption = 2,
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
};

// The hit of a Windows hit-test code that starts a drag; nothing for others.
[[nodiscard]] std::optional<PanelHit> panel_hit_of(std::int32_t code);

// Rounded to nearest and saturated to the i32 range; NaN gives 0.
[[nodiscard]] std::int32_t saturate_round(double value);

// Each side times the factor, rounded and saturated, then raised to 1 when
// below 2 (so 0 and negative sizes become 1).
[[nodiscard]] std::pair<std::int32_t, std::int32_t> logical_to_physical_size(double width,
                                                                             double height,
                                                                             double factor);

// The rectangle of the given size at (x, y), moved into the area; a side
// larger than the area's is cut to it and starts at the area's left or top.
[[nodiscard]] Rect fit_rect_into_area(std::int32_t x, std::int32_t y, const Rect& area,
                                      std::int32_t width, std::int32_t height);

// The panel's physical minimum client size on a monitor of `dpi`.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> panel_minimum_client_size(
    std::uint32_t dpi, const PanelMinimum& minimum);

// The frame around a window's client area, one width per side.
struct FrameSizes {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const FrameSizes&, const FrameSizes&) = default;
};

// The frame sizes of a window rectangle around its client rectangle.
[[nodiscard]] FrameSizes frame_sizes(const Rect& window, const Rect& client);

// The minimum outer size of the panel: its frame plus the minimum client
// size, which never asks for more than the work area (when known) holds
// inside the frame.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> panel_minimum_track_size(
    const FrameSizes& frame, std::pair<std::int32_t, std::int32_t> minimum_client,
    const std::optional<Rect>& work);

// The border under a point of a window of `width` x `height` (coordinates
// relative to its top-left corner): within `band` of an edge; a corner
// takes the first 2 x band along each of its edges, so that it is easy to
// catch. Nothing off the band, outside the window or for an empty band.
[[nodiscard]] std::optional<PanelHit> panel_border_hit(std::int32_t width, std::int32_t height,
                                                       std::int32_t x, std::int32_t y,
                                                       std::int32_t band);

// The window rectangle of a drag that started on `hit` with the window at
// `start`, after the cursor moved by (dx, dy): a caption drag moves the
// window, a border drag moves the borders the hit names and keeps the
// minimum size (each side at least 1).
struct PanelDragStep {
  Rect rect;
  bool move_only = false;
};
[[nodiscard]] PanelDragStep panel_drag_rect(const Rect& start, std::int32_t dx, std::int32_t dy,
                                            PanelHit hit, std::int32_t min_width,
                                            std::int32_t min_height);

// The window rectangle that makes the client area cover `target_client`
// exactly, keeping the frame around the client.
[[nodiscard]] Rect window_rect_for_client(const Rect& window, const Rect& client,
                                          const Rect& target_client);

// The monitor's work rectangle centre, integer halves rounded towards zero.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> work_area_centre(const Rect& work);

}  // namespace sv::os
