// The highlight quadrilaterals of a selection over recognised lines: which
// lines get one, the span along each, and the image's quarter turns.

#include "app/clipboard/model/text_highlight.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/clipboard/model/step.h"

namespace sv::app::clipboard {
namespace {

// A line at height y of the image, 0.1 high, with n evenly spaced caret
// positions, whose first caret has the global index `start`.
ViewerTextLine line(float y, std::size_t n, std::size_t start) {
  ViewerTextLine out{
      std::make_shared<const TextLine>(
          TextLine{{}, {PointF{0, y}, PointF{1, y}, PointF{1, y + 0.1F}, PointF{0, y + 0.1F}}}),
      {},
      start};
  for (std::size_t i = 0; i < n; ++i) {
    out.boundaries.push_back(n == 1 ? 0.0F : static_cast<float>(i) / static_cast<float>(n - 1));
  }
  return out;
}

void expect_quad(const Quad& got, const Quad& want) {
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << "point " << i;
  }
}

TEST(TextSelectionQuads, OneHighlightPerTouchedLine) {
  const DisplayRect view{10, 20, 700, 100, 0};
  // Line 0: carets 0..7 at x = 10 + 100 k; line 1: carets 8..12 at
  // x = 10 + 175 k; a line without carets between them.
  const std::vector<ViewerTextLine> lines{line(0, 8, 0), line(0.5F, 0, 8), line(0.2F, 5, 8)};
  struct Case {
    const char* name;
    std::size_t from, to;
    std::vector<std::pair<float, float>> spans;  // x of the start and end edge
  };
  const std::vector<Case> cases = {
      {"3 to 10: 3..7 of the first line, 0..2 of the second", 3, 10, {{310, 710}, {10, 360}}},
      {"ending at the second line's start: nothing there", 2, 8, {{210, 710}}},
      {"only the first line's last caret and the second's first", 7, 8, {}},
      {"after every line", 13, 20, {}},
      {"inside one line", 9, 11, {{185, 535}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Quad> quads = collect(text_selection_quads(lines, c.from, c.to, view));
    ASSERT_EQ(quads.size(), c.spans.size());
    for (std::size_t i = 0; i < quads.size(); ++i) {
      EXPECT_NEAR(quads[i][0].x, c.spans[i].first, 1e-3);
      EXPECT_NEAR(quads[i][3].x, c.spans[i].first, 1e-3);
      EXPECT_NEAR(quads[i][1].x, c.spans[i].second, 1e-3);
      EXPECT_NEAR(quads[i][2].x, c.spans[i].second, 1e-3);
      // Top and bottom edges of the line itself.
      EXPECT_NEAR(quads[i][2].y - quads[i][1].y, 10, 1e-3);
    }
  }
}

TEST(TextSelectionQuads, TheWholeLineIsItsMappedQuadInEveryTurn) {
  // A tilted line: its end edge is lower than its start edge.
  const ViewerTextLine tilted{
      std::make_shared<const TextLine>(TextLine{
          {}, {PointF{0.1F, 0.1F}, PointF{0.9F, 0.3F}, PointF{0.88F, 0.4F}, PointF{0.08F, 0.2F}}}),
      {0.0F, 0.5F, 1.0F},
      0};
  const std::vector<ViewerTextLine> lines{tilted};
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    const DisplayRect view{5, 7, 400, 300, turns};
    const std::vector<Quad> quads = collect(text_selection_quads(lines, 0, 2, view));
    ASSERT_EQ(quads.size(), 1u);
    expect_quad(quads[0], text_quad_to_display(view, tilted.line->quad));
  }
  // Half a turn: the line's top-left corner lies at the bottom right.
  const DisplayRect turned{0, 0, 100, 100, 2};
  const std::vector<Quad> quads = collect(text_selection_quads(lines, 0, 2, turned));
  EXPECT_NEAR(quads[0][0].x, 90, 1e-3);
  EXPECT_NEAR(quads[0][0].y, 90, 1e-3);
  // Half the tilted line keeps its slope.
  const std::vector<Quad> half =
      collect(text_selection_quads(lines, 0, 1, DisplayRect{0, 0, 100, 100, 0}));
  expect_quad(half[0], {PointF{10, 10}, PointF{50, 20}, PointF{48, 30}, PointF{8, 20}});
}

}  // namespace
}  // namespace sv::app::clipboard
