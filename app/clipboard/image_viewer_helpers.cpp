/*
 * Computes the image viewer's geometry and builds its toolbar buttons. The functions work on a
 * `ViewerState` passed in and keep nothing themselves; only the zoom functions change it. Offsets
 * are measured from the viewport's centre, so the zoom code converts to viewport coordinates and
 * back.
 */
#include "app/clipboard/image_viewer_helpers.h"

#include <algorithm>
#include <utility>

#include "app/clipboard/key_display.h"
#include "app/i18n/i18n.h"

namespace sv::app::clipboard {

QSize viewer_window_size(const ViewerImageEntry& entry) {
  if (!entry.width || !entry.height) return kViewerUnsizedSize;
  // The sum and the clamp are done in 64 bits, since a width near the 32-bit limit plus the border
  // would wrap to a small number. After clamping, the value fits an int.
  const auto clamp = [](std::uint64_t value, int low, int high) {
    return static_cast<int>(std::clamp<std::uint64_t>(value, static_cast<std::uint64_t>(low),
                                                      static_cast<std::uint64_t>(high)));
  };
  return {clamp(std::uint64_t{*entry.width} + kViewerBorder, kViewerMinimumSize.width(),
                kViewerMaximumSize.width()),
          clamp(std::uint64_t{*entry.height} + kViewerBorder + kViewerToolbarHeight,
                kViewerMinimumSize.height(), kViewerMaximumSize.height())};
}

std::pair<float, float> viewer_viewport(QSize content) {
  return {static_cast<float>(std::max(1, content.width())),
          static_cast<float>(std::max(1, content.height() - kViewerToolbarHeight))};
}

ViewerImageEntryPtr viewer_current_image(const ViewerState& viewer) {
  if (viewer.index >= viewer.entries.size()) return nullptr;
  return viewer.entries[viewer.index];
}

std::pair<float, float> viewer_image_scale(const ViewerState& viewer) {
  if (!viewer.loaded) return {1, 1};
  // A scale factor of zero or less would break the division, so it counts as 1.
  const float scale = viewer.scale_factor > 0 ? viewer.scale_factor : 1;
  const float width = static_cast<float>(viewer.pixel_width) / scale;
  const float height = static_cast<float>(viewer.pixel_height) / scale;
  // An odd number of quarter turns lays the image on its side: 1000x500 pixels at scale 2 give
  // 500x250, or 250x500 after one turn.
  if (viewer.rotation % 2 == 1) return {height, width};
  return {width, height};
}

void viewer_zoom_at_point(ViewerState& viewer, float factor, float x, float y) {
  ViewTransform& t = viewer.transform;
  const float zoom = std::clamp(factor, kViewerMinZoom, kViewerMaxZoom);
  // The image point under (x, y) stays there: its distance from the image
  // centre grows with the zoom.
  const float cx = viewer.viewport_width / 2 + t.offset_x;
  const float cy = viewer.viewport_height / 2 + t.offset_y;
  // The clamped zoom is used here, so that the offsets match the zoom stored below. For width 800,
  // offset 40 and zoom 0.5 to 1 at x 400, cx is 440, the ratio is 2 and the new offset is 400 + 80
  // - 400 = 80.
  const float ratio = zoom / t.zoom;
  t.offset_x = x - (x - cx) * ratio - viewer.viewport_width / 2;
  t.offset_y = y - (y - cy) * ratio - viewer.viewport_height / 2;
  t.zoom = zoom;
  t.fit = false;
}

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
  auto* button = new ui::Button(id, {}, parent);
  const std::string label = i18n::i18n_text(label_key);
  button->set_icon(icon);
  button->set_icon_only(true);
  button->set_variant(ui::ButtonVariant::Ghost);
  button->set_size(ui::ButtonSize::Small);
  // The button shows no text, so the label reaches assistive tools only through this.
  button->set_accessible_label(QString::fromStdString(label));
  button->setToolTip(QString::fromStdString(viewer_toolbar_tooltip(label, stroke)));
  button->set_on_click(std::move(on_click));
  return button;
}

}  // namespace sv::app::clipboard
