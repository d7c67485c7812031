#pragma once

// The image viewer's steps that hold no window: opening an original's
// header, the plan of a decode (at what size, and whether the picture on
// screen still serves), decoding with the quarter turns and the
// transparency scan, the window title, the key table, the viewer's form of
// the recognised lines with their character boundaries, the overlay
// polygons and the checkerboard. The viewer (image_viewer.h) runs them; the
// decode steps run on the thread pool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRectF>

#include "app/clipboard/model/viewer_text.h"
#include "core/error.h"

class QPainter;

namespace sv::app::viewers {

using clipboard::DisplayRect;
using clipboard::Quad;
using clipboard::TextLine;
using clipboard::ViewerTextLine;

inline constexpr std::string_view kViewerTarget = "Skelvoran::clipboard::view::viewer";

// The longest side the viewer ever decodes.
inline constexpr std::uint32_t kViewerMaxDecodeSide = 8192;

// The original of the current entry, as its header tells.
struct OpenedOriginal {
  std::filesystem::path path;
  std::uint32_t width = 0;  // before any rotation
  std::uint32_t height = 0;
  std::optional<std::uint64_t> byte_size;  // none when the metadata could not be read
  friend bool operator==(const OpenedOriginal&, const OpenedOriginal&) = default;
};

// Reads the pixel size from the file's header (the format from the content)
// and the file's length.
[[nodiscard]] Result<OpenedOriginal> viewer_open_original(const std::filesystem::path& path);

struct DecodeTarget {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  friend bool operator==(const DecodeTarget&, const DecodeTarget&) = default;
};

// The decode size for the transform's scale: never above the image's own
// resolution, its longest side never above 8192 pixels, each side at least
// one pixel.
[[nodiscard]] DecodeTarget viewer_decode_target(std::uint32_t width, std::uint32_t height,
                                                float scale);

// The decoded picture on screen.
struct RenderedImage {
  DecodeTarget size;  // as requested, before the rotation
  QImage image;       // already turned, premultiplied for drawing
  std::uint8_t rotation = 0;
  bool transparent = false;  // a pixel had an alpha below 255
};

// Whether the picture on screen still serves the target: decoded for this
// rotation, at least as wide as needed and at most twice as wide.
[[nodiscard]] bool viewer_keeps_rendered(const RenderedImage* rendered, DecodeTarget target,
                                         std::uint8_t rotation);

// The pixels turned clockwise by quarter turns: at 90° the pixel at (x, y)
// goes to (height - 1 - y, x).
[[nodiscard]] QImage rotate_quarter_turns(const QImage& image, int turns);
[[nodiscard]] bool has_transparent_pixel(const QImage& image);
// decode_image of the path at exactly the target, turned, scanned for
// transparency. Blocking.
[[nodiscard]] Result<RenderedImage> viewer_decode(const std::filesystem::path& path,
                                                  DecodeTarget target, std::uint8_t rotation);

// The stored thumbnail of an original, decoded to fit the 300-pixel box that
// thumbnails are made for, turned, scanned for transparency: what the
// viewer paints, scaled, until the original's decode arrives. Blocking.
[[nodiscard]] Result<RenderedImage> viewer_decode_thumbnail(const std::filesystem::path& path,
                                                            std::uint8_t rotation);

// The window title: the displayed width × height, the file's extension in
// upper case, its size, and "3 / 5" with more than one entry, joined by
// " · "; the translated "preview:viewer.title" while nothing is open.
[[nodiscard]] std::string viewer_title(const OpenedOriginal* opened, std::uint8_t rotation,
                                       std::size_t index, std::size_t count);

// What a key press does in the viewer.
enum class ViewerKey : std::uint8_t {
  Escape,  // clears a selection, else closes
  Close,
  Previous,
  Next,
  ZoomIn,
  ZoomOut,
  Fit,
  ActualSize,
  Rotate,
  ToggleText,
  ScanQr,
  SelectAll,
  Copy,
  Save,
};
// The key table: `key` and `modifiers` as Qt reports them; nothing for a
// key the viewer leaves alone. "Plain" keys take neither Control nor Alt;
// Shift does not matter.
[[nodiscard]] std::optional<ViewerKey> viewer_key_action(int key, Qt::KeyboardModifiers modifiers);

// The viewer's recognised text: the lines with their boundaries and starts,
// and the length of the joined text.
struct ViewerTextLines {
  std::vector<ViewerTextLine> lines;
  std::size_t total = 0;
};

// The caret fractions along a line of text: where each character (scalar
// value) begins and the line's end, over the laid-out width, in the
// viewer's measuring font; evenly spread when the layout gives no width or
// no ascending positions.
[[nodiscard]] std::vector<float> text_boundaries(std::string_view text);
[[nodiscard]] ViewerTextLines build_text_lines(const std::vector<TextLine>& lines);
// Equal counts, and line by line equal start, quad and boundaries.
[[nodiscard]] bool same_text_lines(const ViewerTextLines& a, const ViewerTextLines& b);

// One filled polygon of the text overlay.
struct OverlayPolygon {
  Quad points;
  QColor color;
};
struct OverlayRequest {
  std::span<const ViewerTextLine> lines;
  DisplayRect rect;
  float viewport_width = 1;
  float viewport_height = 1;
  bool show = false;                                         // every line highlighted
  std::optional<std::pair<std::size_t, std::size_t>> range;  // [min, max), not empty
  QColor line_color;
  QColor selection_color;
};
// The lines when shown, then the selection's parts, leaving out every
// polygon that lies wholly outside the stage.
[[nodiscard]] std::vector<OverlayPolygon> viewer_overlay_polygons(const OverlayRequest& request);

// The checkerboard behind a transparent picture: `visible` filled with
// `first`, then 12-pixel squares of `second` in alternate places, starting
// at its top-left corner.
void paint_checkerboard(QPainter& painter, const QRectF& visible, const QColor& first,
                        const QColor& second);

}  // namespace sv::app::viewers
