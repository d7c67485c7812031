/*
 * Checks the viewer's text geometry with one horizontal line drawn into a fixed rectangle, so that
 * the expected pixels can be worked out by hand, and then the drag selection and the percentile.
 * The geometry cases go from the mapping of the quadrilateral through projection, hit and distance
 * to the caret. In the drag test each step builds on the selection left by the one before, so its
 * order matters.
 */
#include "app/clipboard/model/viewer_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace sv::app::clipboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A horizontal line across the middle of the image: y from 0.4 to 0.6.
ViewerTextLine wide_line(std::vector<float> boundaries, std::size_t start = 0) {
  // The text is the same whatever boundaries are passed: the functions under test count characters
  // by the boundaries.
  auto line = std::make_shared<TextLine>(
      TextLine{"abcd", Quad{{{0.0f, 0.4f}, {1.0f, 0.4f}, {1.0f, 0.6f}, {0.0f, 0.6f}}}});
  return ViewerTextLine{std::move(line), std::move(boundaries), start};
}

// In this rectangle wide_line runs from x = 10 to 110 and from y = 20 + 0.4 * 50 = 40 to 50, so
// its axis lies at y = 45 and its band reaches 5 to either side.
constexpr DisplayRect kRect{.x = 10, .y = 20, .width = 100, .height = 50};

TEST(QuadToDisplay, TurnsThenScalesAndOffsets) {
  const Quad unit{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  DisplayRect turned = kRect;
  turned.quarter_turns = 1;
  const Quad q = text_quad_to_display(turned, unit);
  EXPECT_EQ(q[0], (PointF{110, 20}));  // (0, 0) goes to the top right
  EXPECT_EQ(q[1], (PointF{110, 70}));
  turned.quarter_turns = 5;  // taken modulo 4
  EXPECT_EQ(text_quad_to_display(turned, unit)[0], (PointF{110, 20}));
  turned.quarter_turns = 2;
  EXPECT_EQ(text_quad_to_display(turned, unit)[0], (PointF{110, 70}));
  turned.quarter_turns = 3;
  EXPECT_EQ(text_quad_to_display(turned, unit)[0], (PointF{10, 70}));
  EXPECT_EQ(text_quad_to_display(kRect, unit)[2], (PointF{110, 70}));
}

TEST(LineGeometry, ProjectsHitsAndMeasuresDistances) {
  // Both lines cover the same band, so a hit answering 0 also shows that the first in list order
  // wins.
  const std::vector<ViewerTextLine> lines{wide_line({0, 1}), wide_line({0, 0.5f, 1})};
  // On the axis at its start: t 0, a hit.
  const LineAxis axis = text_line_axis(text_quad_to_display(kRect, lines[0].line->quad));
  EXPECT_FLOAT_EQ(axis.thickness, 10);
  const AxisProjection at_start = text_line_project(axis, 10, 45);
  EXPECT_FLOAT_EQ(at_start.t, 0);
  EXPECT_FLOAT_EQ(at_start.d, 0);
  EXPECT_EQ(text_line_hit(lines, kRect, 10, 45), 0u);
  EXPECT_EQ(text_line_hit(lines, kRect, 60, 49.5f), 0u);
  // Just beyond the end, or outside the band: no hit, a small distance.
  EXPECT_EQ(text_line_hit(lines, kRect, 111, 45), std::nullopt);
  // Beyond the end only the overshoot counts: t = 1.01 on a length of 100 gives 1.
  EXPECT_NEAR(text_line_distance(*lines[0].line, kRect, 111, 45), 1, 1e-4);
  // 53 is 8 below the axis, less half the thickness of 5.
  EXPECT_NEAR(text_line_distance(*lines[0].line, kRect, 60, 53), 3, 1e-4);
  // 3 before the start; the 4 above the axis is still within the band and adds nothing.
  EXPECT_NEAR(text_line_distance(*lines[0].line, kRect, 7, 41), 3, 1e-4);
  EXPECT_EQ(text_line_distance(*lines[0].line, kRect, 60, 46), 0);

  // A line without characters is never hit; the next one is.
  const std::vector<ViewerTextLine> empty_first{wide_line({0.5f}), wide_line({0, 1})};
  EXPECT_EQ(text_line_hit(empty_first, kRect, 60, 45), 1u);
}

TEST(LineGeometry, ADegenerateAxisDoesNotDivideByZero) {
  const LineAxis point{{5, 5}, {5, 5}, 0};
  const AxisProjection p = text_line_project(point, 5, 5);
  EXPECT_EQ(p.t, 0);
  EXPECT_EQ(p.d, 0);
  // With equal ends both products are 0, and the length raised to epsilon keeps the division from
  // being 0 / 0.
  EXPECT_TRUE(std::isfinite(text_line_project(point, 9, 9).t));
}

TEST(TextLineCaretAt, PicksTheNearerBoundaryAndTheEarlierOnATie) {
  const std::vector<ViewerTextLine> lines{wide_line({0, 0.25f, 0.5f, 0.75f, 1}, 7)};
  // t = (x - 10) / 100 along the line.
  const auto caret = [&](float t) {
    return text_char_boundary_at(lines, 0, kRect, 10 + 100 * t, 45);
  };
  // These fractions are exact in binary, so the tie is a true one; caret 1 plus the line's start
  // of 7 gives 8.
  EXPECT_EQ(caret(0.375f), 8u);  // exactly between boundaries 1 and 2
  EXPECT_EQ(caret(0.4f), 9u);
  EXPECT_EQ(caret(-0.5f), 7u);
  // Beyond the end the last caret is taken: 7 + 5 - 1 = 11.
  EXPECT_EQ(caret(1.5f), 11u);
  EXPECT_EQ(caret(0.0f), 7u);
  EXPECT_EQ(caret(1.0f), 11u);
  // The distance from the axis plays no part.
  EXPECT_EQ(text_char_boundary_at(lines, 0, kRect, 50, 1000), 9u);

  // Without boundaries the answer falls back to the line's start.
  const std::vector<ViewerTextLine> none{wide_line({}, 3)};
  EXPECT_EQ(text_char_boundary_at(none, 0, kRect, 50, 45), 3u);
}

TEST(RangeSelection, DragsFromTheAnchorOverTheStartingSelection) {
  RangeSelection selection;
  selection.selected = {0, 3};
  range_selection_drag_to(selection, 4);  // no drag runs
  EXPECT_THAT(selection.selected, ElementsAre(0, 3));

  selection.anchor = 5;
  // A drag is set up by hand: the anchor, a copy of the selection as base, and the mode.
  selection.base = selection.selected;
  selection.mode = RangeSelection::Mode::Select;
  range_selection_drag_to(selection, 2);
  EXPECT_THAT(selection.selected, ElementsAre(0, 2, 3, 4, 5));
  // The range shrinks to 4..5, so 2 drops out again, while 3 stays because base holds it.
  range_selection_drag_to(selection, 4);  // back towards the anchor
  EXPECT_THAT(selection.selected, ElementsAre(0, 3, 4, 5));

  selection.base = selection.selected;
  selection.anchor = 5;
  selection.mode = RangeSelection::Mode::Deselect;
  // Removes 3..5 from the base of 0, 3, 4, 5.
  range_selection_drag_to(selection, 3);
  EXPECT_THAT(selection.selected, ElementsAre(0));
  range_selection_clear(selection);
  EXPECT_THAT(selection.selected, IsEmpty());
  EXPECT_THAT(selection.base, IsEmpty());
  EXPECT_EQ(selection.mode, RangeSelection::Mode::None);
}

TEST(Percentile, TakesTheNearestRank) {
  const std::vector<double> samples{5, 1, 3};
  EXPECT_EQ(percentile(samples, 50), 3);
  EXPECT_EQ(percentile(samples, 100), 5);
  EXPECT_EQ(percentile(samples, 0), 1);
  // round(2 * 2.5) = 5 is clamped to the last index, 2.
  EXPECT_EQ(percentile(samples, 250), 5);
  EXPECT_EQ(percentile(samples, -10), 1);
  const std::vector<double> one{7};
  for (const double p : {0.0, 37.0, 100.0}) EXPECT_EQ(percentile(one, p), 7);
  EXPECT_TRUE(std::isnan(percentile({}, 50)));
  std::vector<double> many;
  // Filled in descending order, so the expected value depends on the sort.
  for (int i = 100; i > 0; --i) many.push_back(i);
  EXPECT_EQ(percentile(many, 95), 95);  // round(99 * 0.95) = 94, the 95th value
}

}  // namespace
}  // namespace sv::app::clipboard
