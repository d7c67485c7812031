#include "ui/list/variable_list_state.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>

#include "ui/list/variable_list.h"

namespace sv::ui {
namespace {

// Row r is 10 + r % 5 * 10 px high.
float height_of(std::size_t row) { return 10.0f + static_cast<float>(row % 5) * 10.0f; }
const VariableListState::Measure kMeasure = [](std::size_t row, float) { return height_of(row); };

float exact_top(std::size_t row) {
  float top = 0;
  for (std::size_t r = 0; r < row; ++r) top += height_of(r);
  return top;
}

VariableListState make(std::size_t rows, float estimate = 20) {
  VariableListState state(200, estimate);
  state.set_viewport(300, 400);
  state.reset(rows);
  return state;
}

TEST(VariableListState, MeasuresOnlyTheRowsOnScreenAndAroundThem) {
  VariableListState state = make(1'000'000);
  const auto& rows = state.layout(kMeasure);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().row, 0u);
  EXPECT_GE(rows.back().top + rows.back().height, 600.0f);  // viewport + overdraw
  EXPECT_LT(state.measured_count(), 40u);
  // Unmeasured rows count with the estimate.
  const float measured_px = exact_top(state.measured_count());
  EXPECT_FLOAT_EQ(state.content_height(),
                  measured_px + static_cast<float>(1'000'000 - state.measured_count()) * 20.0f);
}

TEST(VariableListState, RowPositionsFollowMeasuredHeightsAndTheEstimate) {
  VariableListState state = make(100);
  state.layout(kMeasure);
  const std::size_t measured = state.measured_count();
  for (std::size_t row = 0; row <= measured; ++row)
    EXPECT_FLOAT_EQ(state.row_top(row), exact_top(row));
  EXPECT_FLOAT_EQ(state.row_top(measured + 3), exact_top(measured) + 60.0f);
  state.set_estimate(50);
  EXPECT_FLOAT_EQ(state.row_top(measured + 3), exact_top(measured) + 150.0f);
  // Estimates count whole pixels, so rows below estimated ones stay on the
  // pixel grid; none counts less than a pixel.
  for (const auto& [given, counted] :
       {std::pair{50.4f, 50.0f}, std::pair{50.5f, 51.0f}, std::pair{0.2f, 1.0f}}) {
    state.set_estimate(given);
    EXPECT_FLOAT_EQ(state.estimate(), counted) << given;
    EXPECT_FLOAT_EQ(state.row_top(measured + 3), exact_top(measured) + 3 * counted) << given;
  }
}

TEST(VariableListState, ScrollToKeepsTheAnchorWhileRowsAboveAreMeasured) {
  VariableListState state = make(10'000);
  state.scroll_to(5000, 7);
  const auto& rows = state.layout(kMeasure);
  EXPECT_EQ(state.scroll_top(), (VariableListState::ScrollTop{5000, 7}));
  auto anchor = state.bounds(5000);
  ASSERT_TRUE(anchor);
  EXPECT_FLOAT_EQ(anchor->top, -7.0f);
  EXPECT_LT(rows.front().row, 5000u);  // the overdraw above was laid out
  EXPECT_LE(rows.front().top, -200.0f + 50.0f);
  // A new estimate changes the position in pixels, never the row on screen.
  state.set_estimate(90);
  state.layout(kMeasure);
  EXPECT_EQ(state.scroll_top(), (VariableListState::ScrollTop{5000, 7}));
}

TEST(VariableListState, ScrollByCrossesRowsAndStopsAtBothEnds) {
  VariableListState state = make(50);
  state.layout(kMeasure);
  state.scroll_by(25);  // row 0 is 10 px, row 1 is 20 px
  EXPECT_EQ(state.scroll_top(), (VariableListState::ScrollTop{1, 15}));
  state.scroll_by(-1000);
  EXPECT_EQ(state.scroll_top(), (VariableListState::ScrollTop{0, 0}));
  // The end is known once the rows there are measured: the second scroll
  // after a layout lands on it.
  state.scroll_by(1e9f);
  state.layout(kMeasure);
  state.scroll_by(1e9f);
  state.layout(kMeasure);
  EXPECT_FLOAT_EQ(state.scroll_px(), state.max_scroll());
  const auto& rows = state.laid_out();
  EXPECT_EQ(rows.back().row, 49u);
  EXPECT_FLOAT_EQ(rows.back().top + rows.back().height, 400.0f);  // the end meets the bottom
}

TEST(VariableListState, RevealScrollsTheLeastThatShowsTheRow) {
  VariableListState state = make(1000);
  state.layout(kMeasure);
  state.reveal(3);  // already in view
  EXPECT_FLOAT_EQ(state.scroll_px(), 0.0f);
  // Unmeasured rows are placed by the estimate; revealing again after the
  // layout measured them settles (the list does it frame by frame).
  state.reveal(40);
  state.layout(kMeasure);
  state.reveal(40);
  state.layout(kMeasure);
  auto bounds = state.bounds(40);
  ASSERT_TRUE(bounds);
  EXPECT_NEAR(bounds->top + bounds->height, 400.0f, 0.01f);  // its bottom at the viewport bottom
  state.reveal(2);
  EXPECT_FLOAT_EQ(state.scroll_px(), exact_top(2));  // its top at the viewport top
}

TEST(VariableListState, SpliceKeepsTheAnchorRowAndItsOffset) {
  struct Case {
    const char* name;
    std::size_t start, removed, inserted;
    VariableListState::ScrollTop expected;
  };
  const Case cases[] = {
      {"rows inserted above", 0, 0, 5, {105, 4}},
      {"rows removed above", 10, 3, 0, {97, 4}},
      {"rows replaced below", 150, 10, 2, {100, 4}},
      {"rows appended", 200, 0, 30, {100, 4}},
      {"the anchor row removed", 98, 5, 1, {98, 0}},
      {"the tail cut above the anchor", 60, 140, 0, {59, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariableListState state = make(200);
    state.scroll_to(100, 4);
    state.layout(kMeasure);
    state.splice(c.start, c.removed, c.inserted);
    EXPECT_EQ(state.item_count(), 200 - c.removed + c.inserted);
    EXPECT_EQ(state.scroll_top(), c.expected);
  }
}

TEST(VariableListState, SplicedSumsMatchARebuild) {
  // The tail paths (append, cut) must leave the same sums as a full rebuild.
  VariableListState state = make(37);
  state.layout(kMeasure);
  const std::size_t measured = state.measured_count();
  state.splice(37, 0, 100);
  state.splice(120, 17, 0);
  state.splice(5, 0, 0);  // a middle splice rebuilds
  EXPECT_EQ(state.item_count(), 120u);
  EXPECT_EQ(state.measured_count(), measured);
  EXPECT_FLOAT_EQ(state.row_top(119), exact_top(measured) + (119 - measured) * 20.0f);
}

TEST(VariableListState, RemeasureAndWidthChangesMeasureAgain) {
  VariableListState state = make(100);
  std::size_t calls = 0;
  auto counting = [&](std::size_t row, float width) {
    ++calls;
    return height_of(row) + (width > 300 ? 1.0f : 0.0f);
  };
  state.layout(counting);
  const std::size_t first = calls;
  state.layout(counting);
  EXPECT_EQ(calls, first);  // heights are kept
  state.remeasure(0, 3);
  state.layout(counting);
  EXPECT_EQ(calls, first + 3);
  state.set_viewport(400, 400);
  state.layout(counting);
  EXPECT_FLOAT_EQ(state.row_height(0), 11.0f);
}

TEST(VariableListState, EmptyAndResetLists) {
  VariableListState state = make(0);
  EXPECT_TRUE(state.layout(kMeasure).empty());
  EXPECT_FLOAT_EQ(state.scroll_px(), 0.0f);
  state.scroll_by(50);
  state.reveal(3);
  EXPECT_EQ(state.scroll_top(), (VariableListState::ScrollTop{0, 0}));
  state.reset(10);
  state.scroll_to(99, 0);
  EXPECT_EQ(state.scroll_top().row, 9u);
}

class CountingList final : public VariableList {
 public:
  CountingList() : VariableList(QStringLiteral("counting-list")) {}
  int painted = 0;

 protected:
  float measure_row(std::size_t, float) override { return 30; }
  void paint_row(QPainter&, std::size_t, const QRectF&) override { ++painted; }
};

TEST(VariableList, PaintsOnlyVisibleRowsAndRunsNoTimerAtRest) {
  CountingList list;
  list.resize(300, 300);
  list.list_state().reset(1'000'000);
  (void)list.grab();
  EXPECT_EQ(list.painted, 10);
  EXPECT_FALSE(list.frame_timer_active());
  EXPECT_EQ(list.verticalScrollBar()->objectName(), QStringLiteral("counting-list-scrollbar"));
  list.request_frame();
  EXPECT_TRUE(list.frame_timer_active());
  // The scrollbar drives the state.
  list.verticalScrollBar()->setValue(45);
  EXPECT_EQ(list.list_state().scroll_top(), (VariableListState::ScrollTop{1, 15}));
}

}  // namespace
}  // namespace sv::ui
