#pragma once

// The small pieces of the image viewer that the list and the viewer share:
// the entries the list hands over with the size of the window it opens,
// and the viewer's helpers for its current image, the image's layout size
// under rotation and the screen's scale, the actual-size zoom and the
// tooltips of its toolbar buttons.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include <QSize>

#include "app/clipboard/record_steps.h"
#include "app/clipboard/shared_text.h"
#include "ui/button.h"

namespace sv::app::clipboard {

using ViewerImageEntryPtr = std::shared_ptr<const ViewerImageEntry>;

inline constexpr int kViewerBorder = 48;
inline constexpr int kViewerToolbarHeight = 32;
inline constexpr QSize kViewerMinimumSize{560, 420};
inline constexpr QSize kViewerMaximumSize{1280, 860};
inline constexpr QSize kViewerUnsizedSize{1008, 720};

// The window the viewer opens in for its first entry: the image with a
// 48 px border and the toolbar, within 560..1280 by 420..860 px; 1008 by
// 720 px for an image of unknown size.
[[nodiscard]] QSize viewer_window_size(const ViewerImageEntry& entry);

// The view transform of the viewer: zoom, offset of the image's centre from
// the viewport's centre (logical pixels), and whether it follows the fit.
struct ViewTransform {
  float zoom = 1;
  float offset_x = 0;
  float offset_y = 0;
  bool fit = true;
  friend bool operator==(const ViewTransform&, const ViewTransform&) = default;
};
inline constexpr float kViewerMinZoom = 0.05f;
inline constexpr float kViewerMaxZoom = 32.0f;

// What the helpers read of the viewer.
struct ViewerState {
  std::vector<ViewerImageEntryPtr> entries;
  std::size_t index = 0;
  bool loaded = false;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  std::uint8_t rotation = 0;  // quarter turns, 0..3
  float viewport_width = 1;   // logical pixels, at least 1
  float viewport_height = 1;  // the content height less the toolbar
  float scale_factor = 1;     // device pixels per logical pixel
  ViewTransform transform;
};

// The viewport of a window's content size: the width and the height less
// the toolbar, each at least 1.
[[nodiscard]] std::pair<float, float> viewer_viewport(QSize content);

// The entry at the current index with a new reference, or nothing past the
// end.
[[nodiscard]] ViewerImageEntryPtr viewer_current_image(const ViewerState& viewer);
// The image's size in layout units: pixels over the scale factor (zoom 1
// shows one image pixel per device pixel), swapped at 90° and 270°; (1, 1)
// without an image.
[[nodiscard]] std::pair<float, float> viewer_image_scale(const ViewerState& viewer);
// Zooms to `factor`, clamped to the limits, keeping the viewport point
// (x, y) where it is on screen; the fit is left.
void viewer_zoom_at_point(ViewerState& viewer, float factor, float x, float y);
// The actual size: zoom 1 around the viewport's centre.
void viewer_zoom_at_center(ViewerState& viewer);

// The tooltip of a toolbar button: the translated label, and when a key
// stroke is given its key hint in brackets ("Rotate (R)").
[[nodiscard]] std::string viewer_toolbar_tooltip(std::string_view label,
                                                 std::optional<std::string_view> stroke);
// One compact icon-only toolbar button with that tooltip (label translated
// from `label_key`) whose click runs `on_click`.
[[nodiscard]] ui::Button* viewer_toolbar_button(const QString& id, ui::IconName icon,
                                                std::string_view label_key,
                                                std::optional<std::string_view> stroke,
                                                std::function<void()> on_click, QWidget* parent);

}  // namespace sv::app::clipboard
