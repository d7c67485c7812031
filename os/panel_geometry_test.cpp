#include "os/panel_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sv::os {
namespace {

TEST(FitRectIntoArea, KeepsTheRectangleInsideTheWorkArea) {
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    std::int32_t x, y, width, height;
    Rect area;
    Rect expected;
  };
  const Case cases[] = {
      // Follow-the-cursor near the bottom-right corner: pushed back left and up.
      {1900, 1000, 400, 300, work, {1520, 740, 1920, 1040}},
      // Already inside: unchanged.
      {100, 100, 400, 300, work, {100, 100, 500, 400}},
      // Left of and above the area: moved to its edges.
      {-50, -20, 400, 300, work, {0, 0, 400, 300}},
      // Larger than the area: cut to it, starting at its left and top.
      {300, 200, 4000, 3000, work, {0, 0, 1920, 1040}},
      // Zero and negative sizes become 1.
      {10, 10, 0, -5, work, {10, 10, 11, 11}},
      // A second monitor to the right with a task bar at its top.
      {3800, 10, 400, 300, {1920, 40, 3840, 1080}, {3440, 40, 3840, 340}},
      // An empty area counts as 1 x 1.
      {5, 5, 10, 10, {0, 0, 0, 0}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_rect_into_area(c.x, c.y, c.area, c.width, c.height), c.expected)
        << c.x << "," << c.y << " " << c.width << "x" << c.height;
  }
}

TEST(LogicalToPhysicalSize, RoundsSaturatesAndKeepsAtLeastOnePixel) {
  using Size = std::pair<std::int32_t, std::int32_t>;
  EXPECT_EQ(logical_to_physical_size(0.4, 0.4, 1.0), (Size{1, 1}));
  EXPECT_EQ(logical_to_physical_size(280, 400, 1.5), (Size{420, 600}));
  EXPECT_EQ(logical_to_physical_size(-10, 1.5, 1.0), (Size{1, 2}));
  EXPECT_EQ(logical_to_physical_size(std::nan(""), 1e12, 1.0),
            (Size{1, std::numeric_limits<std::int32_t>::max()}));
}

TEST(PanelMinimumTrackSize, FollowsTheScaleAndNeverExceedsTheWorkArea) {
  const auto client = panel_minimum_client_size(144, {280, 400, 1.0});
  EXPECT_EQ(client, (std::pair<std::int32_t, std::int32_t>{420, 600}));
  EXPECT_EQ(panel_minimum_client_size(96, {280, 400, 1.25}),
            (std::pair<std::int32_t, std::int32_t>{350, 500}));

  const FrameSizes frame{8, 1, 8, 8};
  EXPECT_EQ(panel_minimum_track_size(frame, client, Rect{0, 0, 1920, 1040}),
            (std::pair<std::int32_t, std::int32_t>{436, 609}));
  // A work area smaller than the minimum: the minimum is the work area.
  EXPECT_EQ(panel_minimum_track_size(frame, client, Rect{0, 0, 400, 500}),
            (std::pair<std::int32_t, std::int32_t>{400, 500}));
  EXPECT_EQ(panel_minimum_track_size(frame, client, std::nullopt),
            (std::pair<std::int32_t, std::int32_t>{436, 609}));
  EXPECT_EQ(frame_sizes({100, 100, 500, 400}, {108, 101, 492, 392}), frame);
}

TEST(PanelDragRect, MovesOnTheCaptionAndResizesOnTheBordersDownToTheMinimum) {
  const Rect start{100, 100, 500, 700};
  struct Case {
    PanelHit hit;
    std::int32_t dx, dy;
    Rect expected;
    bool move_only;
  };
  const Case cases[] = {
      {PanelHit::Caption, 30, -20, {130, 80, 530, 680}, true},
      {PanelHit::Left, -50, 99, {50, 100, 500, 700}, false},
      // Shrinking from the left stops at the minimum width; the right edge stays.
      {PanelHit::Left, 1000, 0, {200, 100, 500, 700}, false},
      {PanelHit::Right, -1000, 0, {100, 100, 400, 700}, false},
      {PanelHit::Top, 0, 1000, {100, 300, 500, 700}, false},
      {PanelHit::Bottom, 5, 40, {100, 100, 500, 740}, false},
      {PanelHit::TopLeft, -10, -10, {90, 90, 500, 700}, false},
      {PanelHit::BottomRight, 10, 10, {100, 100, 510, 710}, false},
      {PanelHit::TopRight, 10, -10, {100, 90, 510, 700}, false},
      {PanelHit::BottomLeft, -10, 10, {90, 100, 500, 710}, false},
  };
  for (const Case& c : cases) {
    const PanelDragStep step = panel_drag_rect(start, c.dx, c.dy, c.hit, 300, 400);
    EXPECT_EQ(step.rect, c.expected) << static_cast<int>(c.hit);
    EXPECT_EQ(step.move_only, c.move_only);
  }
}

TEST(PanelBorderHit, NamesTheBandUnderThePointWithWideCorners) {
  // A 360 x 600 window with a band of 6.
  struct Case {
    std::int32_t x, y;
    std::optional<PanelHit> expected;
  };
  const Case cases[] = {
      {180, 300, std::nullopt},  // inside
      {6, 300, std::nullopt},    // just inside the left band
      {0, 300, PanelHit::Left},
      {5, 300, PanelHit::Left},
      {359, 300, PanelHit::Right},
      {354, 300, PanelHit::Right},
      {180, 0, PanelHit::Top},
      {180, 599, PanelHit::Bottom},
      {0, 0, PanelHit::TopLeft},
      {11, 2, PanelHit::TopLeft},  // along the top edge, near the corner
      {2, 11, PanelHit::TopLeft},  // along the left edge, near the corner
      {12, 2, PanelHit::Top},      // past the corner's reach
      {2, 12, PanelHit::Left},
      {359, 0, PanelHit::TopRight},
      {0, 599, PanelHit::BottomLeft},
      {350, 595, PanelHit::BottomRight},
      {-1, 300, std::nullopt},  // outside the window
      {360, 300, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panel_border_hit(360, 600, c.x, c.y, 6), c.expected) << c.x << "," << c.y;
  }
  EXPECT_EQ(panel_border_hit(360, 600, 0, 0, 0), std::nullopt);
}

TEST(PanelHitOf, AcceptsTheCaptionAndTheSizingBordersOnly) {
  EXPECT_EQ(panel_hit_of(2), PanelHit::Caption);
  EXPECT_EQ(panel_hit_of(10), PanelHit::Left);
  EXPECT_EQ(panel_hit_of(17), PanelHit::BottomRight);
  EXPECT_EQ(panel_hit_of(1), std::nullopt);   // client area
  EXPECT_EQ(panel_hit_of(18), std::nullopt);  // border without sizing
}

TEST(WindowRectForClient, KeepsTheFrameAroundTheTargetClientArea) {
  EXPECT_EQ(
      window_rect_for_client({100, 100, 500, 400}, {108, 131, 492, 392}, {1000, 200, 1400, 800}),
      (Rect{992, 169, 1408, 808}));
  EXPECT_EQ(work_area_centre({0, 0, 1921, 1041}),
            (std::pair<std::int32_t, std::int32_t>{960, 520}));
  EXPECT_EQ(work_area_centre({-1921, 0, 0, 1080}),
            (std::pair<std::int32_t, std::int32_t>{-961, 540}));
}

}  // namespace
}  // namespace sv::os
