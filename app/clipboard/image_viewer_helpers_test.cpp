/*
 * Checks the viewer helpers on plain values, without opening a window: window size and viewport,
 * scale under rotation, current entry, zoom and tooltips. Each test sets only the state fields its
 * helper reads and compares with numbers worked out by hand.
 */
#include "app/clipboard/image_viewer_helpers.h"

#include <gtest/gtest.h>

namespace sv::app::clipboard {
namespace {

TEST(ViewerWindow, SizeFromTheImage) {
  struct Case {
    std::optional<std::uint32_t> width, height;
    QSize size;
  };
  // In the first case 2000 + 48 is cut to 1280, while 300 + 48 + 32 = 380 is raised to 420, so
  // each side is clamped on its own. A single missing side already gives the unsized window.
  const Case cases[] = {
      {2000, 300, {1280, 420}},         {100, 100, {560, 420}},
      {800, 600, {848, 680}},    // 600 + 48 + 32
      {1232, 780, {1280, 860}},  // just over both limits
      {std::nullopt, 300, {1008, 720}}, {0xFFFFFFFFu, 0xFFFFFFFFu, {1280, 860}},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(viewer_window_size({SharedText("i"), c.width, c.height}), c.size)
        << c.width.value_or(0) << "x" << c.height.value_or(0);
  }
  // 20 less the toolbar's 32 is negative, so the height becomes 1.
  EXPECT_EQ(viewer_viewport({800, 20}), (std::pair<float, float>{800, 1}));
}

TEST(ViewerHelpers, TheImageScaleFollowsTheScreenAndTheRotation) {
  ViewerState viewer;
  EXPECT_EQ(viewer_image_scale(viewer), (std::pair<float, float>{1, 1}));  // nothing loaded
  viewer.loaded = true;
  viewer.pixel_width = 1000;
  viewer.pixel_height = 500;
  viewer.scale_factor = 2;
  // Indexed by the number of quarter turns.
  const std::pair<float, float> expected[] = {{500, 250}, {250, 500}, {500, 250}, {250, 500}};
  for (std::uint8_t turns = 0; turns < 4; ++turns) {
    viewer.rotation = turns;
    EXPECT_EQ(viewer_image_scale(viewer), expected[turns]) << int(turns);
  }
}

TEST(ViewerHelpers, TheCurrentImageIsNoneAfterTheLastEntry) {
  ViewerState viewer;
  EXPECT_EQ(viewer_current_image(viewer), nullptr);
  viewer.entries = {std::make_shared<ViewerImageEntry>(ViewerImageEntry{SharedText("a"), {}, {}})};
  EXPECT_EQ(viewer_current_image(viewer)->id.str(), "a");
  // One reference is held by `entries`, the other by the returned temporary.
  EXPECT_EQ(viewer_current_image(viewer).use_count(), 2);  // a new reference
  viewer.index = 1;
  EXPECT_EQ(viewer_current_image(viewer), nullptr);
}

TEST(ViewerHelpers, ActualSizeZoomsAroundTheCentre) {
  ViewerState viewer;
  viewer.viewport_width = 800;
  viewer.viewport_height = 600;
  viewer.transform = {.zoom = 0.5f, .offset_x = 40, .offset_y = -20, .fit = true};
  viewer_zoom_at_center(viewer);
  EXPECT_FLOAT_EQ(viewer.transform.zoom, 1);
  EXPECT_FLOAT_EQ(viewer.transform.offset_x, 80);  // the centre point stays put
  // The image centre lies 20 above the viewport's centre; doubling the zoom doubles that distance.
  EXPECT_FLOAT_EQ(viewer.transform.offset_y, -40);
  EXPECT_FALSE(viewer.transform.fit);
  viewer_zoom_at_center(viewer);  // at 1 already: the offset stays
  EXPECT_FLOAT_EQ(viewer.transform.offset_x, 80);
  viewer_zoom_at_point(viewer, 1000, 0, 0);
  EXPECT_FLOAT_EQ(viewer.transform.zoom, kViewerMaxZoom);
}

TEST(ViewerHelpers, ToolbarTooltips) {
  EXPECT_EQ(viewer_toolbar_tooltip("Rotate", "r"), "Rotate (R)");
  // The stroke becomes "CmdOrCtrl+=" first, and its two pieces are then translated and joined with
  // spaces.
  EXPECT_EQ(viewer_toolbar_tooltip("Zoom in", "secondary-="), "Zoom in (Ctrl + =)");
  EXPECT_EQ(viewer_toolbar_tooltip("Close", std::nullopt), "Close");
}

}  // namespace
}  // namespace sv::app::clipboard
