/*
 * Computes how an image is sized, placed and zoomed in the viewer and builds the viewer's toolbar
 * buttons. A transform holds a scale and the image's top left corner in the view; fitting, panning
 * and zooming all end in the same clamping step, which keeps the image in place. The functions
 * that take a viewer state derive the image size from the opened pixels, the scale factor and the
 * rotation, then pass it on with the viewport to the plain arithmetic.
 */
#include "app/clipboard/view/image_viewer_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/clipboard/model/key_display.h"
#include "app/i18n/i18n.h"
#include "ui/tooltip.h"

namespace sv::app::clipboard {
namespace {

// A scale within this of a zoom step counts as that step.
constexpr float kZoomStepTolerance = 0.001f;
// The smallest of the lower zoom limits: an image whose fit is smaller can
// still be zoomed out to its fit.
constexpr float kViewerMinScale = 0.1f;

// The part both kinds of button share. The label is translated once, here, and serves as
// accessible name and as tooltip text.
ui::Button* toolbar_button(const QString& id, std::string_view label_key,
                           std::optional<std::string_view> stroke, std::function<void()> on_click,
                           QWidget* parent) {
  auto* button = new ui::Button(id, {}, parent);
  const std::string label = i18n::i18n_text(label_key);
  button->set_variant(ui::ButtonVariant::Ghost);
  button->set_size(ui::ButtonSize::Small);
  // A click must not take the keyboard focus away from where it is.
  button->setFocusPolicy(Qt::NoFocus);
  button->set_accessible_label(QString::fromStdString(label));
  ui::with_tooltip(button, QString::fromStdString(viewer_toolbar_tooltip(label, stroke)));
  button->set_on_click(std::move(on_click));
  return button;
}

}  // namespace

QSize viewer_window_size(const ViewerImageEntry& entry) {
  if (!entry.width || !entry.height) return kViewerUnsizedSize;
  // The sums are made in 64 bits and narrowed to int only after clamping, so a huge image cannot
  // overflow the window size.
  const auto clamp = [](std::uint64_t value, int low, int high) {
    return static_cast<int>(std::clamp<std::uint64_t>(value, static_cast<std::uint64_t>(low),
                                                      static_cast<std::uint64_t>(high)));
  };
  return {clamp(std::uint64_t{*entry.width} + kViewerBorder, kViewerMinimumSize.width(),
                kViewerMaximumSize.width()),
          clamp(std::uint64_t{*entry.height} + kViewerBorder + kViewerToolbarHeight,
                kViewerMinimumSize.height(), kViewerMaximumSize.height())};
}

// Never enlarges: 2000 pixels with 1000 free between the margins give 0.5, while a small image
// stays at 1. The floor of 1 keeps the scale positive when the view is smaller than its margins.
float fit_scale(float nw, float nh, float vw, float vh) {
  if (nw <= 0 || nh <= 0) return 1;
  const float sx = std::max(vw - 2 * kViewerFitMargin, 1.0f) / nw;
  const float sy = std::max(vh - 2 * kViewerFitMargin, 1.0f) / nh;
  return std::min({sx, 1.0f, sy});
}

// Content of 400 in a view of 1000 is centred at 300, whatever the offset. Content of 1500 may
// move between -500 and 0, so no gap opens at either edge.
float place_axis(float offset, float content, float view) {
  if (view >= content) return (view - content) * 0.5f;
  return std::clamp(offset, view - content, 0.0f);
}

// Uses the transform's current scale, so it has to run after any change to it.
void clamp_offsets(ViewTransform& transform, float nw, float nh, float vw, float vh) {
  transform.offset_x = place_axis(transform.offset_x, nw * transform.scale, vw);
  transform.offset_y = place_axis(transform.offset_y, nh * transform.scale, vh);
}

void pan_by(ViewTransform& transform, float dx, float dy, float nw, float nh, float vw, float vh) {
  transform.offset_x += dx;
  transform.offset_y += dy;
  clamp_offsets(transform, nw, nh, vw, vh);
}

ViewTransform viewer_transform_for(float nw, float nh, float vw, float vh) {
  ViewTransform transform{
      .scale = fit_scale(nw, nh, vw, vh), .offset_x = 0, .offset_y = 0, .fit = true};
  clamp_offsets(transform, nw, nh, vw, vh);
  return transform;
}

// Keeps the image point under (px, py) in place. Going from 0.5 to 1 at px 200 with offset 0 gives
// 200 - 200 * 2 = -200, so image column 400 stays at 200. The final clamping may still shift it
// near an edge.
void viewer_transform_zoom_at(ViewTransform& transform, float scale, float px, float py, float nw,
                              float nh, float vw, float vh) {
  const float lower = std::min(fit_scale(nw, nh, vw, vh), kViewerMinScale);
  const float next = std::clamp(scale, lower, kViewerMaxScale);
  const float ratio = next / transform.scale;
  transform.offset_x = px - (px - transform.offset_x) * ratio;
  transform.offset_y = py - (py - transform.offset_y) * ratio;
  transform.scale = next;
  transform.fit = false;
  clamp_offsets(transform, nw, nh, vw, vh);
}

// Relies on the steps being in ascending order. With steps at 0.5 and 1, a scale of 0.9995 counts
// as 1, so zooming out gives 0.5. Past the last step there is no result.
std::optional<float> viewer_zoom_step_from(float current, bool zoom_in) {
  if (zoom_in) {
    for (const float step : kViewerZoomSteps) {
      if (step > current + kZoomStepTolerance) return step;
    }
    return std::nullopt;
  }
  for (auto it = kViewerZoomSteps.rbegin(); it != kViewerZoomSteps.rend(); ++it) {
    if (*it < current - kZoomStepTolerance) return *it;
  }
  return std::nullopt;
}

// Half a pixel of slack keeps rounding in a fitted image from making it pannable.
bool viewer_can_pan(const ViewTransform& transform, float nw, float nh, float vw, float vh) {
  return nw * transform.scale > vw + 0.5f || nh * transform.scale > vh + 0.5f;
}

std::string viewer_zoom_label(float scale) {
  return fmt::format("{}%", static_cast<long>(std::lround(scale * 100.0f)));
}

// Null when the index is past the end, which covers an empty list.
ViewerImageEntryPtr viewer_current_image(const ViewerState& viewer) {
  if (viewer.index >= viewer.entries.size()) return nullptr;
  return viewer.entries[viewer.index];
}

// Before an image is opened the size is 1 by 1, which avoids dividing by zero. Opened pixels of
// 3000 by 2000 at factor 2 give 1500 by 1000, and an odd rotation swaps the two.
std::pair<float, float> viewer_natural_size(const ViewerState& viewer) {
  if (!viewer.opened_size) return {1, 1};
  const float scale = viewer.scale_factor > 0 ? viewer.scale_factor : 1;
  const float width = static_cast<float>(viewer.opened_size->first) / scale;
  const float height = static_cast<float>(viewer.opened_size->second) / scale;
  if (viewer.rotation % 2 == 1) return {height, width};
  return {width, height};
}

void viewer_zoom_at_point(ViewerState& viewer, float scale, float px, float py) {
  const auto [nw, nh] = viewer_natural_size(viewer);
  viewer_transform_zoom_at(viewer.transform, scale, px, py, nw, nh, viewer.viewport_width,
                           viewer.viewport_height);
}

// Goes to 100% around the middle of the view, whatever the scale was.
void viewer_zoom_at_center(ViewerState& viewer) {
  viewer_zoom_at_point(viewer, 1.0f, viewer.viewport_width / 2, viewer.viewport_height / 2);
}

std::string viewer_toolbar_tooltip(std::string_view label, std::optional<std::string_view> stroke) {
  std::string tooltip(label);
  if (stroke) tooltip += " (" + key_hint_parts(*stroke) + ")";
  return tooltip;
}

ui::Button* viewer_toolbar_button(const QString& id, ui::IconName icon, std::string_view label_key,
                                  std::optional<std::string_view> stroke,
                                  std::function<void()> on_click, QWidget* parent) {
  ui::Button* button = toolbar_button(id, label_key, stroke, std::move(on_click), parent);
  button->set_icon(icon);
  // No text is shown, so the accessible name and the tooltip alone say what the button does.
  button->set_icon_only(true);
  return button;
}

ui::Button* viewer_toolbar_text_button(const QString& id, const QString& text,
                                       std::string_view label_key,
                                       std::optional<std::string_view> stroke,
                                       std::function<void()> on_click, QWidget* parent) {
  ui::Button* button = toolbar_button(id, label_key, stroke, std::move(on_click), parent);
  button->set_label(text);
  return button;
}

}  // namespace sv::app::clipboard
