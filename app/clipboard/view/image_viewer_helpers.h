#pragma once

// The small pieces of the image viewer that the list and the viewer share:
// the entries the list hands over with the size of the window it opens, the
// view transform that places the image on the viewer's stage (fit, zoom
// steps, zooming around a point, panning, and the limits that keep the
// image on screen), the viewer's helpers for its current image and the
// image's natural size, and the buttons of its toolbar.
//
// Sizes are logical pixels of the stage. The natural size of an image is
// its pixel size over the screen's scale factor, turned with the image: at
// scale 1 one image pixel covers one device pixel.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QSize>

#include "app/clipboard/list/record_steps.h"
#include "app/clipboard/model/shared_text.h"
#include "ui/button.h"

namespace sv::app::clipboard {

using ViewerImageEntryPtr = std::shared_ptr<const ViewerImageEntry>;

inline constexpr int kViewerBorder = 48;
inline constexpr int kViewerToolbarHeight = 32;
inline constexpr QSize kViewerMinimumSize{560, 420};
inline constexpr QSize kViewerMaximumSize{1280, 860};
inline constexpr QSize kViewerUnsizedSize{1008, 720};

// The window the viewer opens in for its first entry: the image with a
// 48 px border and the title bar, within 560..1280 by 420..860 px; 1008 by
// 720 px for an image of unknown size.
[[nodiscard]] QSize viewer_window_size(const ViewerImageEntry& entry);

// Where the image lies on the stage: its scale (displayed size over natural
// size), its top-left corner, and whether it is the fit transform, which
// follows the stage's size.
struct ViewTransform {
  float scale = 1;
  float offset_x = 0;
  float offset_y = 0;
  bool fit = true;
  friend bool operator==(const ViewTransform&, const ViewTransform&) = default;
};

// The zoom steps of the keys and buttons, and the largest scale.
inline constexpr std::array<float, 13> kViewerZoomSteps{
    0.1f, 0.25f, 0.33f, 0.5f, 0.67f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f};
inline constexpr float kViewerMaxScale = 8;
// The margin the fit leaves free on every side.
inline constexpr float kViewerFitMargin = 24;

// The scale that shows the whole image with the margin, never above 1; 1
// for an empty image.
[[nodiscard]] float fit_scale(float nw, float nh, float vw, float vh);
// An axis of `content` in `view`: centred when it fits, otherwise clamped so
// that it covers the whole view.
[[nodiscard]] float place_axis(float offset, float content, float view);
void clamp_offsets(ViewTransform& transform, float nw, float nh, float vw, float vh);
void pan_by(ViewTransform& transform, float dx, float dy, float nw, float nh, float vw, float vh);
// The fit transform: centred at the fit scale.
[[nodiscard]] ViewTransform viewer_transform_for(float nw, float nh, float vw, float vh);
// Zooms to `scale`, held within min(fit, 0.1)..8, keeping the image point
// under (px, py) there where the limits allow; the fit is left.
void viewer_transform_zoom_at(ViewTransform& transform, float scale, float px, float py, float nw,
                              float nh, float vw, float vh);
// The next zoom step from `current`, in or out; a scale within 0.001 of a
// step counts as that step. Nothing past the first or last step.
[[nodiscard]] std::optional<float> viewer_zoom_step_from(float current, bool zoom_in);
// Whether the displayed image exceeds the stage by more than half a pixel on
// either axis, so that it can be panned.
[[nodiscard]] bool viewer_can_pan(const ViewTransform& transform, float nw, float nh, float vw,
                                  float vh);
// The zoom label: the scale as a whole percentage ("100%").
[[nodiscard]] std::string viewer_zoom_label(float scale);

// The viewer's state that the helpers read.
struct ViewerState {
  std::vector<ViewerImageEntryPtr> entries;
  std::size_t index = 0;
  // The pixel size of the open original, before rotation; none while nothing
  // is open.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> opened_size;
  std::uint8_t rotation = 0;  // quarter turns clockwise, 0..3
  float viewport_width = 1;   // the stage, logical pixels, at least 1
  float viewport_height = 1;
  float scale_factor = 1;  // device pixels per logical pixel
  ViewTransform transform;
};

// The entry at the current index with a new reference, or nothing past the
// end.
[[nodiscard]] ViewerImageEntryPtr viewer_current_image(const ViewerState& viewer);
// The image's natural size: pixels over the scale factor, swapped at 90°
// and 270°; (1, 1) while nothing is open.
[[nodiscard]] std::pair<float, float> viewer_natural_size(const ViewerState& viewer);
// viewer_transform_zoom_at for the viewer's image and stage.
void viewer_zoom_at_point(ViewerState& viewer, float scale, float px, float py);
// The actual size: scale 1 around the stage's centre.
void viewer_zoom_at_center(ViewerState& viewer);

// The tooltip of a toolbar button: the translated label, and when a key
// stroke is given its key hint in brackets ("Rotate (R)").
[[nodiscard]] std::string viewer_toolbar_tooltip(std::string_view label,
                                                 std::optional<std::string_view> stroke);
// One compact icon-only toolbar button with that tooltip and the label as
// its accessible name (translated from `label_key`); a click runs
// `on_click`. Toolbar buttons never take the keyboard focus: the keys stay
// with the viewer.
[[nodiscard]] ui::Button* viewer_toolbar_button(const QString& id, ui::IconName icon,
                                                std::string_view label_key,
                                                std::optional<std::string_view> stroke,
                                                std::function<void()> on_click, QWidget* parent);
// The same as a text button (the zoom label, "1:1").
[[nodiscard]] ui::Button* viewer_toolbar_text_button(const QString& id, const QString& text,
                                                     std::string_view label_key,
                                                     std::optional<std::string_view> stroke,
                                                     std::function<void()> on_click,
                                                     QWidget* parent);

}  // namespace sv::app::clipboard
