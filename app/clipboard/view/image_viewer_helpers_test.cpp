#include "app/clipboard/view/image_viewer_helpers.h"

#include <gtest/gtest.h>

namespace sv::app::clipboard {
namespace {

TEST(ViewerWindow, SizeFromTheImage) {
  struct Case {
    std::optional<std::uint32_t> width, height;
    QSize size;
  };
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
}

TEST(ViewTransform, FitsCentredWithAMarginAndNeverEnlarges) {
  struct Case {
    const char* name;
    float nw, nh, vw, vh;
    ViewTransform fit;
  };
  const Case cases[] = {
      {"a small image at its natural size", 400, 300, 800, 600, {1, 200, 150, true}},
      {"24 px free on every side", 2000, 1000, 1048, 548, {0.5f, 24, 24, true}},
      {"the height decides", 1000, 2000, 1048, 548, {0.25f, 399, 24, true}},
      {"nothing open", 0, 0, 800, 600, {1, 400, 300, true}},
      {"a stage smaller than the margins", 100, 100, 20, 20, {0.01f, 9.5f, 9.5f, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewTransform got = viewer_transform_for(c.nw, c.nh, c.vw, c.vh);
    EXPECT_FLOAT_EQ(got.scale, c.fit.scale);
    EXPECT_FLOAT_EQ(got.offset_x, c.fit.offset_x);
    EXPECT_FLOAT_EQ(got.offset_y, c.fit.offset_y);
    EXPECT_TRUE(got.fit);
  }
  EXPECT_EQ(fit_scale(0, 300, 800, 600), 1);
}

TEST(ViewTransform, ZoomStepsWithTheirTolerance) {
  struct Case {
    float from;
    bool zoom_in;
    std::optional<float> to;
  };
  const Case cases[] = {
      {1.0f, true, 1.5f},     {0.998f, true, 1.0f}, {0.999f, true, 1.5f},
      {8.0f, true, {}},       {0.1f, false, {}},    {0.34f, false, 0.33f},
      {0.331f, false, 0.25f}, {0.05f, true, 0.1f},  {20.0f, false, 8.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(viewer_zoom_step_from(c.from, c.zoom_in), c.to)
        << c.from << (c.zoom_in ? " in" : " out");
  }
}

TEST(ViewTransform, ZoomingHoldsThePointerAndTheLimits) {
  // A 1000 × 500 image fitted into 1048 × 548 (scale 1, offsets 24).
  ViewTransform t = viewer_transform_for(1000, 500, 1048, 548);
  ASSERT_FLOAT_EQ(t.scale, 1);
  // The image point under (300, 200) stays there at scale 2.
  viewer_transform_zoom_at(t, 2, 300, 200, 1000, 500, 1048, 548);
  EXPECT_FLOAT_EQ(t.scale, 2);
  EXPECT_FALSE(t.fit);
  EXPECT_NEAR((300 - t.offset_x) / t.scale, 300 - 24, 1e-3);
  EXPECT_NEAR((200 - t.offset_y) / t.scale, 200 - 24, 1e-3);
  // Whatever the wheel asks, never beyond 8 nor below min(fit, 0.1).
  viewer_transform_zoom_at(t, 1000, 300, 200, 1000, 500, 1048, 548);
  EXPECT_FLOAT_EQ(t.scale, 8);
  viewer_transform_zoom_at(t, 0.0001f, 300, 200, 1000, 500, 1048, 548);
  EXPECT_FLOAT_EQ(t.scale, 0.1f);
  // Below the stage the image is centred again, not left at the pointer.
  EXPECT_FLOAT_EQ(t.offset_x, (1048 - 100) / 2.0f);

  // A fit of 0.02: zooming out stops there, not at 0.1.
  ViewTransform wide = viewer_transform_for(50000, 25000, 1048, 548);
  ASSERT_FLOAT_EQ(wide.scale, 0.02f);
  viewer_transform_zoom_at(wide, 0.5f, 500, 270, 50000, 25000, 1048, 548);
  viewer_transform_zoom_at(wide, 0.001f, 500, 270, 50000, 25000, 1048, 548);
  EXPECT_FLOAT_EQ(wide.scale, 0.02f);
}

TEST(ViewTransform, PanningKeepsTheStageCovered) {
  // A fitted image cannot be panned: it stays centred.
  ViewTransform fitted = viewer_transform_for(2000, 1000, 1048, 548);
  EXPECT_FALSE(viewer_can_pan(fitted, 2000, 1000, 1048, 548));
  pan_by(fitted, 300, -200, 2000, 1000, 1048, 548);
  EXPECT_EQ(fitted, viewer_transform_for(2000, 1000, 1048, 548));

  // At 100 % the 2000 × 1000 image covers the stage and pans within it.
  ViewTransform zoomed{.scale = 1, .offset_x = 0, .offset_y = 0, .fit = false};
  EXPECT_TRUE(viewer_can_pan(zoomed, 2000, 1000, 1048, 548));
  pan_by(zoomed, -100, -50, 2000, 1000, 1048, 548);
  EXPECT_FLOAT_EQ(zoomed.offset_x, -100);
  EXPECT_FLOAT_EQ(zoomed.offset_y, -50);
  pan_by(zoomed, 500, -5000, 2000, 1000, 1048, 548);
  EXPECT_FLOAT_EQ(zoomed.offset_x, 0);           // the left edge stays at the stage's
  EXPECT_FLOAT_EQ(zoomed.offset_y, 548 - 1000);  // the bottom edge at the stage's
  // A stage grown past the image's width centres it on that axis.
  clamp_offsets(zoomed, 2000, 1000, 2400, 548);
  EXPECT_FLOAT_EQ(zoomed.offset_x, 200);
  // Half a pixel over is not enough to pan.
  EXPECT_FALSE(viewer_can_pan({1, 0, 0, false}, 1000.4f, 500, 1000, 500));
}

TEST(ViewerHelpers, TheNaturalSizeFollowsTheScreenAndTheRotation) {
  ViewerState viewer;
  EXPECT_EQ(viewer_natural_size(viewer), (std::pair<float, float>{1, 1}));  // nothing open
  viewer.opened_size = std::pair<std::uint32_t, std::uint32_t>{1000, 500};
  viewer.scale_factor = 2;
  const std::pair<float, float> expected[] = {{500, 250}, {250, 500}, {500, 250}, {250, 500}};
  for (std::uint8_t turns = 0; turns < 4; ++turns) {
    viewer.rotation = turns;
    EXPECT_EQ(viewer_natural_size(viewer), expected[turns]) << int(turns);
  }
}

TEST(ViewerHelpers, TheCurrentImageIsNoneAfterTheLastEntry) {
  ViewerState viewer;
  EXPECT_EQ(viewer_current_image(viewer), nullptr);
  viewer.entries = {std::make_shared<ViewerImageEntry>(ViewerImageEntry{SharedText("a"), {}, {}})};
  EXPECT_EQ(viewer_current_image(viewer)->id.str(), "a");
  EXPECT_EQ(viewer_current_image(viewer).use_count(), 2);  // a new reference
  viewer.index = 1;
  EXPECT_EQ(viewer_current_image(viewer), nullptr);
}

TEST(ViewerHelpers, ActualSizeZoomsAroundTheStageCentre) {
  ViewerState viewer;
  viewer.opened_size = std::pair<std::uint32_t, std::uint32_t>{4000, 2000};
  viewer.viewport_width = 800;
  viewer.viewport_height = 600;
  viewer.transform = viewer_transform_for(4000, 2000, 800, 600);
  viewer_zoom_at_center(viewer);
  EXPECT_FLOAT_EQ(viewer.transform.scale, 1);
  EXPECT_FALSE(viewer.transform.fit);
  // The image's centre is at the stage's centre.
  EXPECT_NEAR(viewer.transform.offset_x, 400 - 2000, 0.01);
  EXPECT_NEAR(viewer.transform.offset_y, 300 - 1000, 0.01);
  EXPECT_EQ(viewer_zoom_label(viewer.transform.scale), "100%");
  EXPECT_EQ(viewer_zoom_label(0.3333f), "33%");
  EXPECT_EQ(viewer_zoom_label(0.005f), "1%");
}

TEST(ViewerHelpers, ToolbarTooltips) {
  EXPECT_EQ(viewer_toolbar_tooltip("Rotate", "r"), "Rotate (R)");
  EXPECT_EQ(viewer_toolbar_tooltip("Zoom in", "secondary-="), "Zoom in (Ctrl + =)");
  EXPECT_EQ(viewer_toolbar_tooltip("Close", std::nullopt), "Close");
}

}  // namespace
}  // namespace sv::app::clipboard
