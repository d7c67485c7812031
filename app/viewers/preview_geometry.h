#pragma once

// Where the hover preview of a list row goes and how big it is. The pieces:
// a rectangle beside the row (or above or below the whole panel), moved
// inside the display, and how much of the panel it would still cover; the
// text measures of the preview. The whole: preview_geometry, which sizes
// the window to the loaded content and puts it on the first side of the
// row where it fits inside the monitor's work area, or on the side where it
// covers the panel least.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "app/clipboard/model/preview_content.h"
#include "core/db/item_kinds.h"
#include "os/panel_geometry.h"
#include "os/rect.h"
#include "ui/text_measure.h"

namespace sv::app::panel {
class PanelNativeOps;
}

namespace sv::app::viewers {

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
// The preview placed on a side and moved inside the bounds. Above and below
// go over or under the whole panel, centred on the row.
[[nodiscard]] RectF preview_window_rect(const PlacementRequest& request, PreviewSide side);
// The area of the placed preview that lies over the panel.
[[nodiscard]] double preview_window_fit(const PlacementRequest& request, PreviewSide side);

// Rectangles of a placement across monitors: a physical rectangle is in
// device pixels of the whole desktop; a logical one in pixels of a monitor
// whose origin and scale are given.
struct PhysicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};
struct LogicalRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};
[[nodiscard]] LogicalRect rect_to_logical(const PhysicalRect& rect, int origin_x, int origin_y,
                                          double scale);
[[nodiscard]] PhysicalRect rect_to_physical(const LogicalRect& rect, int origin_x, int origin_y,
                                            double scale);

// The width of the text as one line in the preview font ("Segoe UI") at the
// pixel size, divided by the scale. Needs a running QGuiApplication; the
// font of the last sizes asked for is kept.
[[nodiscard]] double preview_text_metrics(std::string_view text, double font_size, double scale);

// The beginning of a text that the preview wraps and shows: wrapping costs
// tens of nanoseconds a byte on the UI thread, and a text of tens of
// megabytes would hold it for a second. The plain view marks the cut.
inline constexpr std::size_t kPreviewTextLimit = 512 * 1024;
[[nodiscard]] std::string_view preview_wrapped_text(std::string_view text);

// A UTF-16 range of a UTF-8 text as the byte range of the same characters;
// a position inside a surrogate pair moves to the next character.
[[nodiscard]] std::pair<std::size_t, std::size_t> utf16_range_to_bytes(std::string_view text,
                                                                       std::size_t start,
                                                                       std::size_t end);
// The same for many ranges of one text: one walk over the text when they
// come in order (a text's words).
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> utf16_ranges_to_bytes(
    std::string_view text, std::span<const clipboard::WordRange> ranges);
// The bytes [start, end) of the text when both ends lie on character
// boundaries inside it.
[[nodiscard]] std::optional<std::string_view> text_slice(std::string_view text, std::size_t start,
                                                         std::size_t end);

// The translation key of a quick snippet's kind label
// ("preview:snippets.kinds.link").
[[nodiscard]] std::string_view snippet_kind_key(core::db::QuickSnippetKind kind);

// Where the hover preview of an item was put last: its rectangle in logical
// pixels from the top-left corner of the monitor's work area.
struct PreviewPlacement {
  std::string item_id;
  RectF rect;
  PreviewSide side = PreviewSide::Right;
  friend bool operator==(const PreviewPlacement&, const PreviewPlacement&) = default;
};

// The panel window as its window layer tells it.
struct PanelWindowState {
  std::uint64_t handle = 0;               // 0: no native window
  std::optional<os::Rect> client;         // physical, on the screen
  double scale = 1;                       // the window's device pixel ratio
  std::vector<os::MonitorInfo> monitors;  // in the order the system lists them
};
[[nodiscard]] PanelWindowState panel_window_state(panel::PanelNativeOps& ops, double scale);

struct PreviewGeometryInput {
  std::string item_id;
  QRectF card;  // the row's card, window-relative logical pixels
  PanelWindowState panel;
  // The loaded content and the store's estimate of its room; none after a
  // failed load or for an item that is gone.
  const clipboard::PreviewContent* content = nullptr;
  const clipboard::PreviewLayout* layout = nullptr;
  clipboard::TextView text_view = clipboard::TextView::Plain;
  // A preview that follows the pointer (hover, or Space and then the
  // pointer) with the last pointer position over the panel window.
  bool follows_pointer = false;
  std::optional<QPointF> pointer;  // window-relative logical pixels
  std::optional<PreviewPlacement> last;
  double gap = 28;  // clipboard.preview.gap
  bool snippet_colors = true;
  double text_scale = 1;
  std::uint64_t preview_handle = 0;
};

struct PreviewGeometry {
  os::Rect window;  // physical pixels
  std::uint32_t dpi = 96;
  std::uint64_t preview_handle = 0;
  PreviewPlacement placement;
  clipboard::TextView text_view = clipboard::TextView::Plain;
  std::optional<QSizeF> image_size;  // logical pixels
  // The content's text wrapped at the width of the plain view's rows, its
  // scroll bar's room left out: `lines_width` logical pixels.
  std::shared_ptr<const std::vector<ui::TextRange>> lines;
  float lines_width = 0;
};

// Nothing without a native panel window, its client rectangle or a monitor.
[[nodiscard]] std::optional<PreviewGeometry> preview_geometry(const PreviewGeometryInput& input);

}  // namespace sv::app::viewers
