/*
 * Drives a real ClipboardList against a scripted source and a hand-moved clock, then checks its
 * model, scroll position, focus, selection, painted pixels and log. The list's requests pile up in
 * the source as page, count, thumbnail and reorder calls, and a test decides when, in what order
 * and with what result they are answered. An answer reaches the list through the event loop, so
 * events have to be processed before the result is read. Layout, motion and deferred work happen
 * in frames, which most tests run by hand. Tests often clear the recorded page calls first, so
 * that what remains was asked for by the step under test.
 */
#include "app/clipboard/list/list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include <QScrollBar>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "app/clipboard/list/list_test_support.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/integration.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using list_testing::LateSource;
using list_testing::page_of;
using list_testing::TestClock;
using list_testing::text_item;

// Fixture with one list of 400 by 300 pixels that has already asked for its first page. The list
// and the test share the source, so the test can look at a request and answer it after the list
// has moved on to a newer one.
class ClipboardListTest : public ::testing::Test {
 protected:
  // The clock is installed before the list is built, so that the list never runs on another time
  // source. Building the list already sends the first page request, which is why the tests find
  // one call waiting.
  ClipboardListTest() {
    ui::install_integration(&clock);
    source = std::make_shared<LateSource>();
    list = std::make_unique<ClipboardList>(source);
    list->resize(400, 300);
  }
  // The list goes first, while the clock is still installed. The integration and the
  // reduced-motion switch are global, so both are put back here or they would leak into the next
  // test.
  ~ClipboardListTest() override {
    list.reset();
    ui::install_integration(nullptr);
    ui::set_reduce_motion(false);
  }

  // Answers the page call at `index` and delivers the answer.
  void answer(std::size_t index, Result<ItemPage> page) {
    // Taking the call removes it from the source, so later calls move down by one index. With two
    // waiting calls, answering 1 and then 0 reaches both, whereas 0 and then 1 would run past the
    // end.
    auto call = source->take(index);
    call.slot->answer(std::move(page));
    QCoreApplication::processEvents();
  }
  // Answers the page call at `index` with the rows it asked for.
  void serve(std::size_t index, std::uint64_t total, std::string text = "one line") {
    // The query is copied because answering removes the call that holds it.
    const ListQuery query = source->pages.at(index).query;
    // Cuts the asked window at the end of the history. With total 100, offset 90 and limit 30 the
    // end is 100 and 10 rows are sent; with total 40 and offset 60 the end lies before the offset,
    // and the check on the next line sends 0 rows instead of letting the unsigned subtraction
    // wrap.
    const std::uint64_t end = std::min(total, query.offset + query.limit);
    answer(index, page_of(query.offset, end > query.offset ? end - query.offset : 0, total, text));
  }
  // Moves time on by 16 ms before the frame, so motion and timeouts that depend on the clock
  // advance by a known amount.
  void frame() {
    clock.at += std::chrono::milliseconds(16);
    list->run_frame();
  }
  // Loads rows 0..30 of a history of `total` items.
  void load(std::uint64_t total = 100, std::string text = "one line") {
    // Needs exactly one waiting request, so tests that caused others clear them first. A failed
    // assertion here leaves this helper but not the test that called it.
    ASSERT_EQ(source->pages.size(), 1u);
    answer(0, page_of(0, std::min<std::uint64_t>(30, total), total, text));
    frame();
  }
  // Gives an empty string when the top row is not loaded, so a comparison fails cleanly instead of
  // reading through a missing item.
  std::string top_id() const {
    auto item = list_model_item_at(list->model(), list->list_state().scroll_top().row);
    return item ? item->id.str() : "";
  }

  // Installed by address as the global integration, so it has to outlive the list; being declared
  // first, it is also destroyed last.
  TestClock clock;
  std::shared_ptr<LateSource> source;
  std::unique_ptr<ClipboardList> list;
};

// Nothing but the constructor has run here. The request for rows 0..30 belongs to generation 1,
// and the model stays unloaded until it is answered, which tells a list still waiting from an
// empty history.
TEST_F(ClipboardListTest, AsksForTheFirstPageAtOnce) {
  ASSERT_EQ(source->pages.size(), 1u);
  EXPECT_EQ(source->pages[0].query.offset, 0u);
  EXPECT_EQ(source->pages[0].query.limit, 30u);
  EXPECT_EQ(list->model().generation, 1u);
  EXPECT_FALSE(list->model().loaded);
}

// After a failure the model counts as loaded with zero rows, just as for an empty history, so
// load_failed() is what tells the two apart.
TEST_F(ClipboardListTest, AFailedFirstPageIsAnErrorNotAnEmptyHistory) {
  testing::CapturedLog log;
  answer(0, fail("disk I/O error"));
  EXPECT_TRUE(list->model().loaded);
  EXPECT_TRUE(list->load_failed());
  EXPECT_EQ(list->row_count(), 0u);
  EXPECT_THAT(log.warnings(),
              ::testing::ElementsAre("list page 0..30 could not be loaded: disk I/O error"));
  // The next reload that answers clears the error.
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  // The failed call was taken by its answer, so the reload's request is at index 0 again.
  answer(0, page_of(0, 3, 3));
  EXPECT_FALSE(list->load_failed());
  EXPECT_EQ(list->row_count(), 3u);
}

// A source may send a page without a total and say only whether more rows follow. The list then
// works with an estimated length and asks for the count separately.
TEST_F(ClipboardListTest, AnUncountedPageShowsAtOnceAndItsCountFollows) {
  answer(0, list_testing::uncounted_page_of(0, 30, true));
  // The rows are there before the count; the list takes another page to
  // follow until it knows.
  EXPECT_EQ(list_model_item_at(list->model(), 0)->id.str(), "i0");
  // 30 rows read plus one more page of 30 that is assumed to follow.
  EXPECT_EQ(list->row_count(), 60u);
  EXPECT_TRUE(list->counting());
  ASSERT_EQ(source->counts.size(), 1u);
  EXPECT_EQ(source->counts[0].query.offset, 0u);
  // The count carries the page's filter but an empty window, as no rows are wanted from it.
  EXPECT_EQ(source->counts[0].query.limit, 0u);
  EXPECT_TRUE(list_filter_eq(source->counts[0].query.filter, list->query()));

  source->counts[0].slot->answer(std::uint64_t{500});
  QCoreApplication::processEvents();
  EXPECT_EQ(list->row_count(), 500u);
  EXPECT_EQ(list->model().total, 500u);
  EXPECT_FALSE(list->counting());

  // A reload of the same query keeps the length while its count comes, and
  // a page with nothing after it says where the list ends.
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  ASSERT_EQ(source->pages.size(), 1u);
  answer(0, list_testing::uncounted_page_of(0, 30, true));
  // The known 500 stays in place instead of dropping back to the estimate of 60, which would
  // shrink the scroll range until the count arrived.
  EXPECT_EQ(list->row_count(), 500u);
  ASSERT_EQ(source->counts.size(), 2u);
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  // With nothing after these 12 rows the length is exact, so the list ends at 12 although the
  // second count was never answered.
  answer(0, list_testing::uncounted_page_of(0, 12, false));
  EXPECT_EQ(list->row_count(), 12u);
}

// Counts stay in the source's list after being answered, unlike pages, so the indexes 0, 1 and 2
// are the three queries in the order they were asked.
TEST_F(ClipboardListTest, ACountThatANewerQueryReplacedIsDropped) {
  answer(0, list_testing::uncounted_page_of(0, 30, true));
  ASSERT_EQ(source->counts.size(), 1u);
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  answer(0, list_testing::uncounted_page_of(0, 30, true));
  ASSERT_EQ(source->counts.size(), 2u);

  // This count belongs to the first generation. Taking it would show 900 rows for a newer query,
  // so the length stays at the estimate of 60 and the list goes on counting until the second
  // answer brings 77.
  source->counts[0].slot->answer(std::uint64_t{900});
  QCoreApplication::processEvents();
  EXPECT_EQ(list->row_count(), 60u);
  EXPECT_TRUE(list->counting());
  source->counts[1].slot->answer(std::uint64_t{77});
  QCoreApplication::processEvents();
  EXPECT_EQ(list->row_count(), 77u);
  EXPECT_FALSE(list->counting());

  // A failed count leaves the estimate and is reported.
  testing::CapturedLog log;
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  answer(0, list_testing::uncounted_page_of(0, 30, true));
  ASSERT_EQ(source->counts.size(), 3u);
  source->counts[2].slot->answer(fail("disk I/O error"));
  QCoreApplication::processEvents();
  // The 77 of the last good count serves as the estimate, and counting ends even though no number
  // came, so the list does not wait for ever.
  EXPECT_EQ(list->row_count(), 77u);
  EXPECT_FALSE(list->counting());
  EXPECT_THAT(log.warnings(),
              ::testing::ElementsAre("list count could not be read: disk I/O error"));
}

// A reload that answers with new rows above must not move what the user is reading: the list finds
// its top item by id in the new page and scrolls to that item's new row.
TEST_F(ClipboardListTest, AResetWhileScrolledKeepsTheTopItemAtItsOffset) {
  load();
  // The second number is how many pixels of row 5 are scrolled out above the viewport.
  list->list_state().scroll_to(5, 7);
  frame();
  serve(0, 100);  // the pages the scroll asked for
  ASSERT_EQ(top_id(), "i5");
  // Two reloads in flight; the newer answers first, the older late.
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  ASSERT_EQ(source->pages.size(), 2u);
  // Two new items go in front and the page is cut back to 30, so the item i5 moves from row 5 to
  // row 7. The expected scroll position is therefore row 7 with the same 7 pixels.
  ItemPage shifted = page_of(0, 30, 102);
  shifted.items.insert(shifted.items.begin(), {text_item("new1"), text_item("new0")});
  shifted.items.resize(30);
  answer(1, shifted);
  // Taking this late answer would bring the length back to 100 and i5 back to row 5; the checks
  // below hold only if it is ignored.
  answer(0, page_of(0, 30, 100));  // an older generation: dropped
  EXPECT_EQ(top_id(), "i5");
  EXPECT_EQ(list->list_state().scroll_top(), (ui::VariableListState::ScrollTop{7, 7}));
  EXPECT_EQ(list->row_count(), 102u);
  EXPECT_EQ(list->applied_seq(), list->reload_seq());
}

// A new capture is inserted at the top, which would push the rows down under a scrolled user. The
// plan is parked and runs in the first frame that finds the list at the top.
TEST_F(ClipboardListTest, ACaptureWhileScrolledDefersUntilTheTop) {
  list->list_panel_visibility(PanelNotification::Shown);
  source->pages.clear();  // the show found nothing cached and reloaded: start over
  // The reset sends a fresh request for the first page, the single one that load() expects.
  list->list_reset_view();
  load();
  list->list_state().scroll_to(10, 0);
  frame();
  source->pages.clear();
  const ReloadPlan plan =
      list->list_apply_reload_plan({ReloadRequest::Kind::Upserted, ClipboardKind::Text, false});
  EXPECT_EQ(plan, (ReloadPlan{ReloadPlan::Kind::Defer, false}));
  EXPECT_TRUE(list->deferred_reload());
  frame();
  EXPECT_TRUE(source->pages.empty());  // rows do not move while the user is away
  list->list_state().scroll_to(0, 0);
  // Scrolling back is not enough by itself; the parked reload is picked up by the frame that
  // follows.
  frame();
  EXPECT_FALSE(list->deferred_reload());
  ASSERT_EQ(source->pages.size(), 1u);
  EXPECT_EQ(source->pages[0].query.offset, 0u);
}

// Table of what a history change leads to, given whether the panel is visible, whether it is
// scrolled and which kind tab is open.
TEST_F(ClipboardListTest, ReloadDecisions) {
  struct Case {
    const char* name;
    bool visible;
    bool scrolled;
    std::optional<ClipboardKind> category;
    ReloadRequest request;
    ReloadPlan expected;
  };
  using K = ReloadRequest::Kind;
  using P = ReloadPlan::Kind;
  // Being scrolled matters only while the panel is visible: the hidden case is scrolled too and
  // still reloads at once. The image tab ignores text but reloads for files, so the tab is not a
  // plain comparison of kinds. Cleaning also resets the selection, since checked items may be
  // gone.
  const Case cases[] = {
      {"hidden", false, true, {}, {K::Upserted, ClipboardKind::Text, false}, {P::ReloadNow, false}},
      {"at the top",
       true,
       false,
       {},
       {K::Upserted, ClipboardKind::Text, false},
       {P::ReloadNow, false}},
      {"deduplicated while scrolled",
       true,
       true,
       {},
       {K::Upserted, ClipboardKind::Text, true},
       {P::RefreshInPlace, false}},
      {"text under the image tab",
       false,
       false,
       ClipboardKind::Image,
       {K::Upserted, ClipboardKind::Text, false},
       {P::Ignore, false}},
      {"files under the image tab",
       false,
       false,
       ClipboardKind::Image,
       {K::Upserted, ClipboardKind::Files, false},
       {P::ReloadNow, false}},
      {"cleaned while scrolled", true, true, {}, {K::Cleaned, {}, false, 3}, {P::Defer, true}},
      {"recognised text while scrolled",
       true,
       true,
       {},
       {K::ImageTextChanged},
       {P::RefreshInPlace, false}},
      {"recognised text under the text tab",
       true,
       false,
       ClipboardKind::Text,
       {K::ImageTextChanged},
       {P::Ignore, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source->pages.clear();
    ListFilter filter;
    filter.category = c.category;
    // Applying a query equal to the current one asks for nothing, and several cases share a
    // filter. The calls are therefore cleared and the view reset, so that load() finds exactly one
    // request in each case.
    list->list_apply_query(filter);
    source->pages.clear();
    list->list_reset_view();
    load();
    if (c.visible) list->list_panel_visibility(PanelNotification::Shown);
    if (c.scrolled) list->list_state().scroll_to(10, 0);
    EXPECT_EQ(list->list_apply_reload_plan(c.request), c.expected);
    // Hidden again so that the next case starts from the same state, whichever visibility it
    // needs.
    if (c.visible) list->list_panel_visibility(PanelNotification::Hidden);
  }
}

// A deduplicated capture may be taken in while scrolled: the rows are read again where they are,
// so new content shows up without the scroll position moving from row 12 and its 3 pixels.
TEST_F(ClipboardListTest, ADeduplicatedCaptureRefreshesInPlace) {
  list->list_panel_visibility(PanelNotification::Shown);
  source->pages.clear();
  list->list_reset_view();
  load();
  list->list_state().scroll_to(12, 3);
  frame();
  source->pages.clear();
  list->list_apply_reload_plan({ReloadRequest::Kind::Upserted, ClipboardKind::Text, true});
  ASSERT_FALSE(source->pages.empty());
  ItemPage page = page_of(0, 30, 100, "edited");
  answer(0, page);
  EXPECT_EQ(list->list_state().scroll_top(), (ui::VariableListState::ScrollTop{12, 3}));
  EXPECT_EQ(list_model_item_at(list->model(), 12)->summary->str(), "edited");
}

// Rows are cached by number, so after a move the same item could sit both in the fresh page and in
// an older cached one. The newer place has to win, or the item would show twice and its row lookup
// would be ambiguous.
TEST_F(ClipboardListTest, AnItemMovedFromRow40ToRow0IsListedOnce) {
  load();
  list->list_state().scroll_to(25, 0);
  frame();
  // Answers the window asked for by the scroll, which brings row 40 into the model.
  serve(0, 100);
  ASSERT_EQ(list_model_row_of_id(list->model(), "i40"), 40u);
  // i40 was used again and moved to the top; the first page is read again.
  list->list_apply_reload_plan({ReloadRequest::Kind::Upserted, ClipboardKind::Text, true});
  // 29 old rows and the moved item in front make a full page of 30.
  ItemPage moved = page_of(0, 29, 100);
  moved.items.insert(moved.items.begin(), text_item("i40"));
  // A refresh may ask for more than one window, so the one that starts at row 0 is looked up
  // instead of relying on its index.
  for (std::size_t i = 0; i < source->pages.size(); ++i) {
    if (source->pages[i].query.offset == 0) {
      answer(i, moved);
      break;
    }
  }
  std::size_t seen = 0;
  for (const auto& [row, item] : list->model().rows) seen += item->id.str() == "i40";
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(list_model_row_of_id(list->model(), "i40"), 0u);
}

// Until eight rows have been measured the height of unseen rows comes from the text metrics; from
// then on it is the mean of the measured rows. Keeping to the metrics at first stops a few odd
// rows from swinging the scroll range.
TEST_F(ClipboardListTest, TheEstimateSwitchesToTheMeanAtTheEighthSample) {
  load(100, "three\nline\ntext");  // rows taller than the estimate assumes
  const float from_metrics = list->list_estimated_row_height();
  std::size_t before = list->measured_count();
  // Each pass scrolls 20 pixels and lays out a frame, so new rows are measured a few at a time and
  // the estimate is checked at every count below eight.
  while (list->measured_count() < 8) {
    ASSERT_LT(before, 8u);
    EXPECT_FLOAT_EQ(list->list_estimated_row_height(), from_metrics);
    list->list_state().scroll_by(20);
    frame();
    before = list->measured_count();
  }
  // Three-line rows are taller than the metrics assume, so the mean has to come out higher, and
  // the scroll state must use the same value.
  EXPECT_GT(list->list_estimated_row_height(), from_metrics);
  EXPECT_FLOAT_EQ(list->list_state().estimate(), list->list_estimated_row_height());
}

// The same twenty focus steps end in two ways: with reduced motion the list is at its target after
// one frame, otherwise a scroll target remains and the frame timer keeps running toward it.
TEST_F(ClipboardListTest, FocusMovesJumpWithReducedMotionAndGlideWithout) {
  for (bool reduced : {true, false}) {
    SCOPED_TRACE(reduced ? "reduced" : "smooth");
    ui::set_reduce_motion(reduced);
    source = std::make_shared<LateSource>();
    // Replacing the list drops the focus and scroll position of the previous pass.
    list = std::make_unique<ClipboardList>(source);
    list->resize(400, 300);
    load();
    // With nothing focused the first step lands on row 1, as if row 0 had been focused, so twenty
    // steps end on i20.
    for (int i = 0; i < 20; ++i) list->list_move_focus(1);
    EXPECT_EQ(list->focus().focused_id, "i20");
    frame();
    if (reduced) {
      EXPECT_FALSE(list->scroll_target());
      frame();
      ASSERT_TRUE(list->list_state().bounds(20));
      const auto row = *list->list_state().bounds(20);
      // The row must lie fully inside the 300 pixel viewport; the half pixel allows for rounding.
      EXPECT_LE(row.top + row.height, 300.5f);
    } else {
      EXPECT_TRUE(list->scroll_target());
      EXPECT_TRUE(list->frame_timer_active());
    }
  }
}

// A step is the remaining distance times the given share, but at least one pixel so that the
// motion ends, and no longer than the distance itself. From 10 pixels a share of 0.05 gives 0.5,
// which is raised to 1; from 0.7 the whole rest is taken, since a full pixel would overshoot. The
// sign is kept.
TEST_F(ClipboardListTest, SmoothSteps) {
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(0.7f, 0.4f), 0.7f);  // finished in one frame
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(-0.7f, 0.4f), -0.7f);
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(10, 0.05f), 1.0f);  // at least a pixel
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(100, 0.4f), 40.0f);
}

// A failure is remembered for a limited time. Without that, a broken image in view would be asked
// for again at every paint; without the limit, it would never recover.
TEST_F(ClipboardListTest, AFailedThumbnailIsAskedForAgainAfterAWhile) {
  testing::CapturedLog log;
  load();
  ListItem image;
  // The item is not in the model: the thumbnail lookup works from the item passed to it.
  image.id = SharedText("img");
  image.kind = ClipboardKind::Image;
  image.content = SharedText("a.png");
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Loading);
  ASSERT_EQ(source->thumbnails.size(), 1u);
  source->thumbnails[0]->answer(fail("no such file"));
  QCoreApplication::processEvents();
  frame();
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Failed);
  // Asking again right after the failure gives Failed from the cache and sends no second request.
  EXPECT_EQ(source->thumbnails.size(), 1u);
  // The core logs a failed thumbnail once for the run; the list only notes it.
  EXPECT_TRUE(log.has_line("thumbnail for a.png is unavailable: no such file"));
  EXPECT_TRUE(log.warnings().empty());
  // The following frame adds another 16 ms, so the retry time has certainly passed when the image
  // is asked for again.
  clock.at += kThumbnailRetry;
  frame();
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Loading);
  EXPECT_EQ(source->thumbnails.size(), 2u);
}

// The decoded thumbnails outlast a hide: the rows the list keeps show
// theirs again on the next show without asking or decoding anew.
TEST_F(ClipboardListTest, ThumbnailsStayDecodedWhileThePanelIsHidden) {
  sv::testing::TempDir temp;
  const std::filesystem::path file = temp.path() / "thumb.png";
  QImage pixels(8, 8, QImage::Format_ARGB32);
  pixels.fill(Qt::red);
  ASSERT_TRUE(pixels.save(QString::fromStdString(file.string())));
  load();
  ListItem image;
  image.id = SharedText("img");
  image.kind = ClipboardKind::Image;
  image.content = SharedText("thumb.png");
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Loading);
  ASSERT_EQ(source->thumbnails.size(), 1u);
  source->thumbnails[0]->answer(file);
  // The source answers with a file path, and the image is ready only some time after that, so the
  // state is polled while events run. The repeated lookups must not send further requests, which
  // the final count of 1 confirms.
  ASSERT_TRUE(sv::testing::process_events_until([&] {
    return list->list_row_thumbnail(image, {32, 32}).state == ImageState::Ready;
  }));

  list->list_panel_visibility(PanelNotification::Hidden);
  list->list_panel_visibility(PanelNotification::Shown);
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Ready);
  EXPECT_EQ(source->thumbnails.size(), 1u);
}

// Focus moves to a neighbour so that the keyboard keeps a place to act from. i2 has no row after
// it, so i1 takes over; removing the unfocused i0 leaves that alone, and removing the last row
// leaves no focus.
TEST_F(ClipboardListTest, RemovingTheFocusedLastRowFocusesThePreviousOne) {
  answer(0, page_of(0, 3, 3));
  frame();
  list->list_move_focus(1);
  list->list_move_focus(1);
  ASSERT_EQ(list->focus().focused_id, "i2");
  list->list_remove_item_by_id("i2");
  EXPECT_EQ(list->focus().focused_id, "i1");
  EXPECT_EQ(list->row_count(), 2u);
  list->list_remove_item_by_id("i0");
  list->list_remove_item_by_id("i1");
  EXPECT_FALSE(list->focus().focused_id);
}

// Tops are relative to the viewport, so a row that is partly scrolled out above has a negative
// top. Rows entirely outside are not recorded: the first is row 3, and the last starts above the
// bottom edge at 300.
TEST_F(ClipboardListTest, GeometryRecordsTheVisibleRows) {
  load();
  list->list_state().scroll_to(3, 10);
  frame();
  frame();
  const ListGeometry& geometry = list->geometry();
  EXPECT_FLOAT_EQ(geometry.viewport_height, 300.0f);
  ASSERT_FALSE(geometry.rows.empty());
  EXPECT_EQ(geometry.rows.front().row, 3u);
  EXPECT_FLOAT_EQ(geometry.rows.front().top, -10.0f);  // half out of view
  EXPECT_LT(geometry.rows.back().top, 300.0f);
}

// Records what the list tells its hover preview.
class FakePreview final : public ListHoverPreview {
 public:
  // The item the fake claims to be showing; a test sets it to pretend that a preview is open.
  std::optional<std::string> of;
  std::vector<std::string> calls;
  // Counts the close requests, including those made while nothing was shown.
  int closed = 0;
  std::optional<std::string> shown_id() const override { return of; }
  void row_hover(const std::string& id, bool entered) override {
    calls.push_back((entered ? "enter " : "leave ") + id);
  }
  void space(bool down) override { calls.push_back(down ? "space down" : "space up"); }
  void focus_moved() override { calls.push_back("focus moved"); }
  // Reports whether something was showing and empties it in one step, so a second close returns
  // false.
  bool close() override {
    ++closed;
    return std::exchange(of, std::nullopt).has_value();
  }
  void close_if_showing(std::string_view id) override {
    calls.push_back("close if " + std::string(id));
  }
  // Gets the settings from before the change. The gap is written into the record so that a test
  // can tell which earlier snapshot was passed.
  void settings_changed(const core::settings::Settings& before) override {
    calls.push_back(before.clipboard.preview.gap == 28 ? "settings from 28" : "settings");
  }
  void split_words(const std::string& id) override { calls.push_back("split " + id); }
  bool words_action(bool) override { return false; }
};

// First page of a history whose first rows are pinned. The number of pinned rows must not exceed
// the rows of the page, at most 30, because they are indexed unchecked.
ItemPage pinned_page(std::uint64_t pinned, std::uint64_t total) {
  ItemPage page = page_of(0, std::min<std::uint64_t>(30, total), total);
  for (std::uint64_t i = 0; i < pinned; ++i) {
    // The rows are shared pointers, so the item is copied before it is flagged and other holders
    // of the original see no change.
    auto item = std::make_shared<ListItem>(*page.items[i]);
    item->is_pinned = true;
    page.items[i] = item;
  }
  return page;
}

// A row that is not loaded gives an empty string, so the positions of the others still match their
// row numbers.
std::vector<std::string> ids_of_rows(const ListModel& model, std::uint64_t count) {
  std::vector<std::string> ids;
  for (std::uint64_t row = 0; row < count; ++row) {
    auto item = list_model_item_at(model, row);
    ids.push_back(item ? item->id.str() : "");
  }
  return ids;
}

// The hit map is rebuilt by each frame from what was painted and is what drags are tested against.
// It leaves out rows that cannot be reordered, so i5 is on screen and yet has no bounds here.
TEST_F(ClipboardListTest, TheHitMapHoldsTheReorderableRowsAndTheListBounds) {
  answer(0, pinned_page(3, 100));
  frame();
  const HitMap& map = list->hit_map();
  ASSERT_EQ(map.rows.size(), 3u);  // the pinned rows; the others are not reorderable
  EXPECT_EQ(map.rows[0].id, "i0");
  EXPECT_EQ(map.rows[0].partition, 0);
  const auto first = list_row_bounds_of(map, "i0");
  const auto second = list_row_bounds_of(map, "i1");
  ASSERT_TRUE(first && second);
  // Rows touch without a gap, so no point between two of them is left without a row.
  EXPECT_FLOAT_EQ(first->bottom(), second->top());
  EXPECT_FALSE(list_row_bounds_of(map, "i5"));
  EXPECT_TRUE(list_point_in_list(map, {10, 10}));
  EXPECT_FALSE(list_point_in_list(map, {10, 310}));
  EXPECT_FALSE(list_point_in_list(HitMap{}, {10, 10}));  // no frame yet

  // A row scrolled half out of view keeps its painted bounds, the rows
  // scrolled away are gone.
  list->list_state().scroll_to(1, 10);
  frame();
  EXPECT_FALSE(list_row_bounds_of(list->hit_map(), "i0"));
  EXPECT_FLOAT_EQ(list_row_bounds_of(list->hit_map(), "i1")->top(), -10.0f);
}

// Items can be reordered only among their own kind. Pinned items are partition 0, favourites in
// the favourites view are 1, and 2 means not reorderable. A search turns reordering off even for
// pinned items, because the rows shown are then a mere selection of the stored order.
TEST_F(ClipboardListTest, ReorderPartitions) {
  ListItem plain;
  ListItem pinned;
  pinned.is_pinned = true;
  ListItem favourite;
  favourite.is_favorite = true;
  ListFilter all;
  ListFilter favourites;
  favourites.range = ListRange::Favorites;
  ListFilter searching = favourites;
  searching.keyword = "x";
  EXPECT_EQ(list_reorder_partition(pinned, all), 0);
  EXPECT_EQ(list_reorder_partition(favourite, all), 2);
  EXPECT_EQ(list_reorder_partition(favourite, favourites), 1);
  EXPECT_EQ(list_reorder_partition(plain, favourites), 2);
  EXPECT_EQ(list_reorder_partition(pinned, searching), 2);
  HitMap map;
  // Partition 2 is not recorded at all, which is why the map ends with the single row b.
  record_row_bounds(map, "a", 2, QRectF(0, 0, 10, 10));
  record_row_bounds(map, "b", 1, QRectF(0, 0, 10, 10));
  record_row_bounds(map, "b", 1, QRectF(0, 20, 10, 10));  // laid out again: replaced
  ASSERT_EQ(map.rows.size(), 1u);
  EXPECT_FLOAT_EQ(map.rows[0].bounds.top(), 20.0f);
}

// Follows a drop from the release to the stored order. The rows move before the source has
// answered, and the list reads them again after success and failure alike, so a failed store does
// not leave the wrong order on screen.
TEST_F(ClipboardListTest, ADropInsideTheListReordersAndOneOutsideCancels) {
  testing::CapturedLog log;
  answer(0, pinned_page(5, 100));
  frame();
  // Sets the state of a running drag directly instead of playing the pointer events that lead to
  // it. Partition 0 matches the pinned rows of the page.
  auto drag_to = [&](std::string dragged, std::string target, bool after) {
    ListDrag& drag = list->drag();
    drag = {};
    drag.dragged_id = std::move(dragged);
    drag.target_id = std::move(target);
    drag.insert_after = after;
    drag.partition = 0;
    drag.phase = ListDrag::Phase::Dragging;
  };
  // Released below the list: no reorder.
  drag_to("i3", "i1", false);
  // The viewport is 300 pixels high, so a release at 400 lies below the list even though a valid
  // target is still set.
  list->list_release_drag({10, 400});
  frame();
  EXPECT_EQ(list->drag().phase, ListDrag::Phase::None);
  EXPECT_TRUE(source->reorders.empty());
  // Dropped in place: nothing to store.
  drag_to("i1", "i2", false);
  list->list_release_drag({10, 50});
  frame();
  EXPECT_TRUE(source->reorders.empty());
  // i3 before i1: the rows move at once and the source stores the order.
  drag_to("i3", "i1", false);
  list->list_release_drag({10, 50});
  frame();
  // Taking i3 out of i0 i1 i2 i3 i4 and putting it before i1 gives this order, although the store
  // has not been answered yet.
  EXPECT_EQ(ids_of_rows(list->model(), 5),
            (std::vector<std::string>{"i0", "i3", "i1", "i2", "i4"}));
  ASSERT_EQ(source->reorders.size(), 1u);
  EXPECT_EQ(source->reorders[0].section, ReorderSection::Pinned);
  EXPECT_EQ(source->reorders[0].id, "i3");
  EXPECT_EQ(source->reorders[0].target.anchor_id.str(), "i1");
  EXPECT_EQ(source->reorders[0].target.side, ReorderPlacement::Before);
  // Cleared before the answer, so that a page call found afterwards can only come from the refresh
  // it starts.
  source->pages.clear();
  source->reorders[0].slot->answer({});
  QCoreApplication::processEvents();
  EXPECT_EQ(list->focus().focused_id, "i3");
  EXPECT_FALSE(source->pages.empty());  // refreshed in place from the source
  // A failed store refreshes too, and says so.
  drag_to("i0", "i4", true);
  list->list_release_drag({10, 50});
  frame();
  ASSERT_EQ(source->reorders.size(), 2u);
  EXPECT_EQ(source->reorders[1].target.side, ReorderPlacement::After);
  source->pages.clear();
  source->reorders[1].slot->answer(fail("database is locked"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(source->pages.empty());
  EXPECT_THAT(log.warnings(), ::testing::Contains("Reorder failed: database is locked"));
}

// Auto-scroll grows with how deep the pointer is in a band of 40 pixels along the edge. The step
// is 12 pixels times depth over 40, with a lower bound so that it does not crawl at the rim of the
// band.
TEST_F(ClipboardListTest, ADragNearAnEdgeScrollsFasterTheDeeperItIs) {
  // With 30 pinned rows the rows near the pointer can be dropped on, and the list is long enough
  // to scroll both ways.
  answer(0, pinned_page(30, 100));
  frame();
  list->list_state().scroll_to(5, 0);
  frame();
  const float top = static_cast<float>(list->hit_map().list_bounds->top());
  const float bottom = static_cast<float>(list->hit_map().list_bounds->bottom());
  ListDrag& drag = list->drag();
  drag.dragged_id = "i6";
  drag.partition = 0;
  drag.phase = ListDrag::Phase::Dragging;
  struct Case {
    float y;
    float scrolled;  // px, negative toward the top
  };
  // Depth is counted from the inner rim of the band: 10 pixels below the top is 30 deep and gives
  // 9, while 39.5 is half a pixel deep and would give 0.15, so the bound of 0.2 x 12 = 2.4
  // applies. The last case ends the drag and therefore has to stay last.
  const Case cases[] = {
      {top + 10, -9.0f},     // 12 x 30/40
      {top + 39.5f, -2.4f},  // at least 0.2 of the step
      {top + 100, 0.0f},     // outside the edge bands
      {bottom - 20, 6.0f},   // 12 x 20/40
      {bottom + 50, 12.0f},  // the full step, then the pointer is out: a drag-out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    const float before = list->list_state().scroll_px();
    // The tick takes the pointer position from this field, so moving it stands in for a mouse
    // move.
    drag.start = {10, c.y};
    list->list_auto_scroll_tick();
    EXPECT_NEAR(list->list_state().scroll_px() - before, c.scrolled, 0.01f);
  }
  EXPECT_EQ(drag.phase, ListDrag::Phase::None);
  EXPECT_FALSE(list->list_auto_scroll_tick());  // the ticker ends with the drag
}

// The pointer is compared with the middle of the rows. Near the top of i0 it is above that row's
// middle, so the drop goes before i0; near the bottom of i2 no middle is left below it, so the
// drop goes after the last row.
TEST_F(ClipboardListTest, TheDragTargetIsTheFirstRowBelowThePointersMiddle) {
  answer(0, pinned_page(3, 100));
  frame();
  const auto first = *list_row_bounds_of(list->hit_map(), "i0");
  const auto last = *list_row_bounds_of(list->hit_map(), "i2");
  ListDrag& drag = list->drag();
  drag.dragged_id = "i1";
  drag.partition = 0;
  drag.phase = ListDrag::Phase::Dragging;
  list->list_drag_move({10, first.top() + 2});
  EXPECT_EQ(drag.target_id, "i0");
  EXPECT_FALSE(drag.insert_after);
  list->list_drag_move({10, last.bottom() - 2});
  EXPECT_EQ(drag.target_id, "i2");
  EXPECT_TRUE(drag.insert_after);
  // Leaving the window ends the reorder and drags the item out.
  std::vector<std::string> out;
  QObject::connect(list.get(), &ClipboardList::drag_out_requested,
                   [&](const std::string& id) { out.push_back(id); });
  // A negative y is above the window. The drag state ends at once, and the signal is checked after
  // the next frame.
  list->list_drag_move({10, -5});
  EXPECT_EQ(drag.phase, ListDrag::Phase::None);
  frame();
  EXPECT_EQ(out, std::vector<std::string>{"i1"});
}

// Checks which keys the list takes and which it leaves to its parents, as the accepted flag of the
// event shows.
TEST_F(ClipboardListTest, KeysOfTheList) {
  FakePreview preview;
  list->set_hover_preview(&preview);
  load();
  auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // A new Qt event starts out accepted, so it is cleared first; otherwise a key the list never
    // looked at would seem to be taken.
    event.ignore();
    QCoreApplication::sendEvent(list.get(), &event);
    return event.isAccepted();
  };
  // Escape ends a drag; without one it is not the list's.
  list->drag().phase = ListDrag::Phase::Pressed;
  EXPECT_TRUE(press(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_EQ(list->drag().phase, ListDrag::Phase::None);
  EXPECT_FALSE(press(Qt::Key_Escape, Qt::NoModifier));
  // Space down and up go to the preview; a repeated release does not.
  EXPECT_TRUE(press(Qt::Key_Space, Qt::NoModifier));
  // The last argument marks an auto-repeat. A held key sends such releases, and passing them on
  // would end the preview while Space is still down.
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(list.get(), &repeat);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
  QCoreApplication::sendEvent(list.get(), &release);
  EXPECT_TRUE(release.isAccepted());
  EXPECT_THAT(preview.calls, ::testing::ElementsAre("space down", "space up"));
  // Shift+Space on a text row is consumed and opens nothing; Ctrl+Space is
  // not the list's.
  std::vector<QString> viewers;
  QObject::connect(list.get(), &ClipboardList::image_viewer_requested,
                   [&](const QString& id) { viewers.push_back(id); });
  EXPECT_TRUE(press(Qt::Key_Space, Qt::ShiftModifier));
  EXPECT_TRUE(viewers.empty());
  EXPECT_FALSE(press(Qt::Key_Space, Qt::ControlModifier));
}

// Shift+Space opens the image viewer on an image row only while Space
// Preview is on; switched off, the key is taken and does nothing.
TEST_F(ClipboardListTest, ShiftSpaceOpensTheImageViewerOnlyWithSpacePreviewOn) {
  ItemPage page = page_of(0, 3, 3);
  // The row is copied before it becomes an image, as page rows are shared. The focus is then put
  // on it, because the key acts on the focused row.
  auto image = std::make_shared<ListItem>(*page.items[0]);
  image->kind = ClipboardKind::Image;
  image->content = SharedText("a.png");
  page.items[0] = image;
  answer(0, std::move(page));
  frame();
  list->list_focus_item("i0");
  std::vector<QString> viewers;
  QObject::connect(list.get(), &ClipboardList::image_viewer_requested,
                   [&](const QString& id) { viewers.push_back(id); });
  // Off comes first, so the viewer list is still empty in that pass and holds one entry after the
  // second.
  for (const bool space_preview : {false, true}) {
    core::settings::Settings settings = list->display();
    settings.clipboard.preview.space_enabled = space_preview;
    list->list_apply_settings(settings);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier);
    event.ignore();
    QCoreApplication::sendEvent(list.get(), &event);
    EXPECT_TRUE(event.isAccepted()) << space_preview;
    EXPECT_EQ(viewers.size(), space_preview ? 1u : 0u) << space_preview;
  }
  EXPECT_EQ(viewers, std::vector<QString>{QStringLiteral("i0")});
}

// When the panel opens under a resting pointer, small movements must not take the focus from the
// keyboard. The pointer has to get 3 pixels away from where it was first seen.
TEST_F(ClipboardListTest, APointerJitterAfterOpeningDoesNotMoveTheFocus) {
  load();
  auto move = [&](QPointF at) {
    // Sent to the viewport, which gets the mouse events of a scroll area, with the position in
    // viewport coordinates.
    QMouseEvent event(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &event);
  };
  const auto third = list->geometry().rows.at(2);
  const QPointF over_third(50, third.top + third.height / 2);
  move(over_third);
  // About 1.8 pixels from the first point, so it still counts as resting.
  move(over_third + QPointF(1.5, 1));
  EXPECT_FALSE(list->focus().focused_id);
  // 3 pixels from the first point but again only about 1.8 from the previous one, so the distance
  // is taken from the start and not from move to move.
  move(over_third + QPointF(3, 0));
  EXPECT_EQ(list->focus().focused_id, "i2");
}

// A paste names a row by its position, and a reload in flight may put another item there. The
// request is therefore parked until the new page is applied, so the user gets the item that the
// new order puts in that slot.
TEST_F(ClipboardListTest, APasteDuringAReloadWaitsForItsPage) {
  testing::CapturedLog log;
  std::vector<ListActivation> ran;
  QObject::connect(list.get(), &ClipboardList::activation_ready,
                   [&](const ListActivation& activation) { ran.push_back(activation); });
  load();
  // Nothing pending: at once.
  list->list_request_activation({ListActivation::Kind::Paste, 0, true});
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_TRUE(ran[0].plain);
  // A capture reloads; a quick paste meanwhile waits for the new first page.
  source->pages.clear();
  list->list_apply_reload_plan({ReloadRequest::Kind::Upserted, ClipboardKind::Text, false});
  ASSERT_EQ(source->pages.size(), 1u);
  list->list_request_activation({ListActivation::Kind::QuickPaste, '2', false});
  EXPECT_EQ(source->pages.size(), 1u);  // the reload in flight is not asked for twice
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_TRUE(list->pending_activation());
  EXPECT_THAT(log.messages(core::log::Level::Debug),
              ::testing::Contains("QuickPaste { key: '2' } waits for the first page to catch up"));
  // The answer both applies the new first page and releases the parked paste, without a frame in
  // between.
  serve(0, 101);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1].key, '2');
  EXPECT_FALSE(list->pending_activation());

  // Hiding the panel drops a parked paste.
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  list->list_request_activation({ListActivation::Kind::Paste, 0, false});
  list->list_panel_visibility(PanelNotification::Hidden);
  EXPECT_FALSE(list->pending_activation());
  while (!source->pages.empty()) serve(0, 101);
  EXPECT_EQ(ran.size(), 2u);
}

// A quick-paste digit counts from the top visible row. With row 25 on top, digit 9 is slot 8 and
// so row 33, which the first page of 30 does not reach; the activation stays parked and asks for
// the window that holds it.
TEST_F(ClipboardListTest, AParkedPasteAsksForTheRowItNeeds) {
  std::vector<ListActivation> ran;
  QObject::connect(list.get(), &ClipboardList::activation_ready,
                   [&](const ListActivation& activation) { ran.push_back(activation); });
  load();
  list->list_state().scroll_to(25, 0);
  frame();
  source->pages.clear();  // the rows past 30 are not read yet
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  list->list_request_activation({ListActivation::Kind::QuickPaste, '9', false});
  ASSERT_EQ(source->pages.size(), 1u);
  serve(0, 100);  // the reset page: rows 0..30, the slot's row 33 is missing
  EXPECT_TRUE(ran.empty());
  ASSERT_FALSE(source->pages.empty());
  EXPECT_EQ(source->pages.back().query.offset, 30u);
  // The request for the missing rows is the newest one, so it is answered through the last index.
  serve(source->pages.size() - 1, 100);
  ASSERT_EQ(ran.size(), 1u);
}

// Hiding ends whatever belongs to one showing of the panel, so that the next one does not start in
// the middle of a drag or with items still checked.
TEST_F(ClipboardListTest, HidingEndsTheDragThePreviewAndMultiSelect) {
  FakePreview preview;
  list->set_hover_preview(&preview);
  answer(0, pinned_page(3, 100));
  frame();
  list->list_panel_visibility(PanelNotification::Shown);
  preview.of = "i1";
  list->drag().phase = ListDrag::Phase::Dragging;
  list->set_hovered_id("i1");
  // A reference into the list, so the checks after the hide read the list's current state.
  ListSelection& selection = list->selection();
  selection.active = true;
  selection.checked["i1"] = {false, true};
  selection.anchor_id = "i1";
  list->list_panel_visibility(PanelNotification::Hidden);
  EXPECT_EQ(list->drag().phase, ListDrag::Phase::None);
  EXPECT_FALSE(list->hovered_id());
  EXPECT_EQ(preview.closed, 1);
  EXPECT_FALSE(selection.active);
  EXPECT_TRUE(selection.checked.empty());
  EXPECT_FALSE(selection.anchor_id);
  // The higher count makes answers that were requested for the earlier selection recognisable as
  // stale.
  EXPECT_EQ(selection.clear_count, 1u);
}

// Three changes treat the selection differently: removing an item unchecks it and drops the anchor
// if it was that item, a capture keeps the rest, and a clean-up empties the selection without
// leaving multi-select mode.
TEST_F(ClipboardListTest, AReloadThatResetsTheSelectionClearsItAndRemovalsUncheck) {
  load();
  list->list_panel_visibility(PanelNotification::Shown);
  while (!source->pages.empty()) serve(0, 100);
  ListSelection& selection = list->selection();
  selection.active = true;
  selection.checked = {{"i1", {false, false}}, {"i2", {false, false}}};
  selection.anchor_id = "i2";
  list->list_remove_item_by_id("i2");
  EXPECT_EQ(selection.checked.size(), 1u);
  EXPECT_FALSE(selection.anchor_id);
  list->list_apply_reload_plan({ReloadRequest::Kind::Upserted, ClipboardKind::Text, false});
  EXPECT_EQ(selection.checked.size(), 1u);  // a capture keeps what the user checked
  list->list_apply_reload_plan({ReloadRequest::Kind::Cleaned, {}, false, 4});
  EXPECT_TRUE(selection.checked.empty());
  EXPECT_TRUE(selection.active);  // still in multi-select mode
}

// The preview hangs on a row's place and content. It is told about focus steps, and it is closed
// when a wheel turn or a core event would leave it beside the wrong row.
TEST_F(ClipboardListTest, ThePreviewHearsOfFocusMovesAndClosesOnTheWheel) {
  FakePreview preview;
  list->set_hover_preview(&preview);
  load();
  for (int i = 0; i < 2; ++i) list->list_move_focus(1);
  EXPECT_THAT(preview.calls, ::testing::ElementsAre("focus moved", "focus moved"));
  // An angle of -120 is one wheel notch downwards. The list keeps the distance as pending scroll,
  // positive toward the end, and leaves the movement to later frames.
  QWheelEvent wheel({10, 10}, {10, 10}, {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(list->viewport(), &wheel);
  EXPECT_EQ(preview.closed, 1);
  EXPECT_GT(list->pending_scroll(), 0.0f);
  // Core events that change what rows show close it too.
  list->list_on_core_event(core::root::core_event::ExtensionsChanged{});
  EXPECT_EQ(preview.closed, 2);
  // An operation on an item closes only that item's preview.
  list->list_close_preview("i3");
  EXPECT_EQ(preview.calls.back(), "close if i3");
}

// Only a change of row is passed on: the leave of the old row comes before the enter of the new
// one, and moving inside i1 adds no call.
TEST_F(ClipboardListTest, ThePreviewHearsOfTheRowsThePointerEntersAndLeaves) {
  FakePreview preview;
  list->set_hover_preview(&preview);
  load();
  list->set_card_pointer("i1", QPointF(5, 5));
  list->set_card_pointer("i1", QPointF(6, 5));  // within the same row
  list->set_card_pointer("i2", QPointF(5, 60));
  list->set_card_pointer(std::nullopt, std::nullopt);
  EXPECT_THAT(preview.calls,
              ::testing::ElementsAre("enter i1", "leave i1", "enter i2", "leave i2"));
  EXPECT_FALSE(list->hovered_id());
  // A drag moves over rows without previews.
  preview.calls.clear();
  list->drag().phase = ListDrag::Phase::Dragging;
  // During a drag the hovered row is still tracked, but the preview hears nothing, as it would
  // cover the place to drop on.
  list->set_card_pointer("i3", QPointF(5, 90));
  EXPECT_TRUE(preview.calls.empty());
  EXPECT_EQ(list->hovered_id(), "i3");
}

// The row under the pointer at opening is entered once while the pointer rests. When the pointer
// has moved 3 pixels, pointer mode starts and the same row is handed over again, so the preview
// can treat it as a real hover.
TEST_F(ClipboardListTest, APointerThatStartsToMoveHandsItsRowToThePreview) {
  FakePreview preview;
  list->set_hover_preview(&preview);
  load();
  list->list_panel_visibility(PanelNotification::Shown);
  const auto move = [&](QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &event);
  };
  move({20, 10});  // under the pointer as the panel opened
  move({22, 10});  // 2 px: the pointer still rests
  EXPECT_FALSE(list->pointer_mode());
  EXPECT_THAT(preview.calls, ::testing::ElementsAre("enter i0"));
  move({23, 10});
  EXPECT_TRUE(list->pointer_mode());
  EXPECT_THAT(preview.calls, ::testing::ElementsAre("enter i0", "enter i0"));
  // The stored position is in the list's coordinates, so the viewport point has to be mapped
  // before it is compared.
  EXPECT_EQ(list->last_pointer(), list->viewport()->mapTo(list.get(), QPointF(23, 10)));
}

// Card rectangles are kept in the list's own coordinates, not the viewport's, so the first card
// starts at the mapped viewport origin and takes the viewport's full width. The next one follows
// without a gap.
TEST_F(ClipboardListTest, TheCardsOfAFrameAreOnRecordInWindowCoordinates) {
  load();
  const CardBoundsRegistry& cards = list->card_bounds();
  ASSERT_FALSE(cards.empty());
  const QPointF origin = list->viewport()->mapTo(list.get(), QPointF(0, 0));
  const auto first = card_bounds_lookup(cards, "i0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->topLeft(), origin);
  EXPECT_EQ(first->width(), list->viewport()->width());
  const auto second = card_bounds_lookup(cards, "i1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->top(), first->bottom());
  // Rows scrolled out of view leave the record at the next frame.
  list->list_state().scroll_by(2000);
  frame();
  EXPECT_FALSE(card_bounds_lookup(list->card_bounds(), "i0"));
}

// A list connects to the global notifications while it is being constructed. The global is
// therefore installed just around that one construction, and removing it afterwards does not break
// the connection.
TEST_F(ClipboardListTest, PanelNotificationsReachAListBuiltWhileInstalled) {
  PanelNotifications notifications;
  PanelNotifications::install(&notifications);
  auto followed = std::make_unique<ClipboardList>(source);
  PanelNotifications::install(nullptr);
  followed->selection().active = true;
  list->selection().active = true;
  Q_EMIT notifications.notified(PanelNotification::Shown);
  Q_EMIT notifications.notified(PanelNotification::Hidden);
  EXPECT_FALSE(followed->selection().active);  // hiding left multi-select
  // The fixture's list was built without the global and is not told.
  EXPECT_TRUE(list->selection().active);
}

// A posted event arrives through the event loop, so the reload shows up only after events are
// processed. The sequence number is then 1, since the page read by the constructor does not count
// as a reload.
TEST_F(ClipboardListTest, CoreEventsFromTheBridgeReloadTheList) {
  load();
  bridge::CoreEventBridge events;
  list->list_subscribe(&events);
  source->pages.clear();
  events.post(core::root::core_event::ClipboardReloaded{});
  QCoreApplication::processEvents();
  ASSERT_EQ(source->pages.size(), 1u);
  EXPECT_EQ(source->pages[0].query.offset, 0u);
  EXPECT_EQ(list->reload_seq(), 1u);
}

// Both conditions are needed: the switch must be on and the value must be exactly "1". A missing
// value and other texts such as "true" do not force motion.
TEST_F(ClipboardListTest, ForcedMotionNeedsASelfTestSwitch) {
  EXPECT_TRUE(list_force_motion(true, "1"));
  EXPECT_FALSE(list_force_motion(false, "1"));
  EXPECT_FALSE(list_force_motion(true, nullptr));
  EXPECT_FALSE(list_force_motion(true, "true"));
}

// A jump is a movement of the rows that the list's own scrolling does not explain. The bench
// compares where the rows are with the distance applied on purpose and writes one line per frame,
// with totals per phase.
TEST_F(ClipboardListTest, TheBenchRowsCountJumpsButNotMotion) {
  auto bench = std::make_shared<ListBench>();
  list->set_bench(bench);
  list->set_frame_stats(std::make_shared<FrameStats>());
  load();
  list->list_state().scroll_to(5, 0);
  frame();
  serve(0, 100);
  frame();
  // Motion of 30 px: the rows move on screen but nothing jumps.
  bench->drive = ListBench::Drive{1000, std::chrono::milliseconds(30), clock.at, 0};
  // Time moves by the full length of the drive, so one frame covers all of it; the usual 16 ms
  // step would stop halfway.
  clock.at += std::chrono::milliseconds(30);
  list->run_frame();
  EXPECT_EQ(bench->phase, "after-drive");
  frame();
  // A row inserted above the top without keeping the anchor is a jump.
  list->list_state().scroll_by(-12);
  frame();
  frame();
  ASSERT_GE(bench->csv.size(), 6u);
  EXPECT_EQ(bench->csv[0], kListBenchHeader);
  // Splits a line at its commas, so the columns can be checked by index: 14 is the distance
  // applied and 15 the jump at the top.
  auto fields = [](const std::string& line) {
    std::vector<std::string> out;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');) out.push_back(field);
    return out;
  };
  for (std::size_t i = 1; i < bench->csv.size(); ++i) {
    ASSERT_EQ(fields(bench->csv[i]).size(), 18u) << bench->csv[i];
  }
  // The frame after the drive: applied 30 px, top jump 0.
  const auto& lines = bench->csv;
  auto driven = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return fields(line)[14] == "30.00"; });
  ASSERT_NE(driven, lines.end());
  EXPECT_EQ(fields(*driven)[15], "0.00");
  // The frame after the unexplained scroll: a 12 px jump.
  bool jumped = false;
  for (const auto& line : lines) jumped |= fields(line)[15] == "12.00";
  EXPECT_TRUE(jumped);
  // The first frame is not measured: nothing came before it.
  EXPECT_EQ(fields(lines[1])[15], "NaN");
  // The first phase has no jump although its first frame has no earlier one to compare with, so
  // the missing value is not counted as one.
  EXPECT_EQ(bench->phases["init"].jumps, 0u);
  EXPECT_EQ(bench->phases["after-drive"].jumps, 1u);
  EXPECT_FLOAT_EQ(bench->phases["after-drive"].largest_jump, 12.0f);
}

// A report needs both a callback and an open show request, and the first painted frame uses the
// request up. This keeps later repaints from being measured as opening time.
TEST_F(ClipboardListTest, TheFirstFrameIsReportedOncePerShowRequest) {
  auto bench = std::make_shared<ListBench>();
  list->set_bench(bench);
  list->set_frame_stats(std::make_shared<FrameStats>());
  load();
  list->show();
  auto report_next_frame = [&] {
    list->set_first_frame_callback(
        [bench](const FrameStats& stats) { first_frame_report(*bench, stats); });
  };
  // Taken from the real steady clock and not from the test's clock, so the duration is unknown and
  // only the form of the message is checked.
  bench->show_requested = Clock::now();
  report_next_frame();
  (void)list->grab();
  (void)list->grab();
  ASSERT_EQ(bench->first_frame_ms.size(), 1u);
  EXPECT_GT(bench->last_stats.rows, 0u);
  report_next_frame();  // a paint without a new show request reports nothing
  (void)list->grab();
  EXPECT_EQ(bench->first_frame_ms.size(), 1u);
  ASSERT_EQ(bench->events.size(), 1u);
  EXPECT_THAT(bench->events[0], ::testing::HasSubstr("] first frame after show request: "));
  EXPECT_THAT(bench->events[0], ::testing::EndsWith(" ms"));
}

// A new query's answer replaces the rows once: until its first page is
// there the shown list keeps its last frame (no empty list in between) and
// paints no frame of its own; a failed page ends the wait too.
TEST_F(ClipboardListTest, ANewQueryKeepsTheLastFrameUntilItsFirstPage) {
  struct Case {
    const char* name;
    bool fails;
  };
  for (const Case& c : {Case{"answered", false}, Case{"failed", true}}) {
    SCOPED_TRACE(c.name);
    // Both cases need a list with no history of its own. The calls are cleared while there is no
    // list, so the new one's first request is at index 0.
    list.reset();
    source->pages.clear();
    list = std::make_unique<ClipboardList>(source);
    list->resize(400, 300);
    list->show();
    list->list_panel_visibility(PanelNotification::Shown);
    answer(0, page_of(0, 5, 5, "old rows"));
    const QImage before = list->grab().toImage();
    int frames = 0;
    QObject::connect(list.get(), &ClipboardList::frame_painted, [&] { ++frames; });

    ListFilter query = list->query();
    query.keyword = "new";
    list->list_apply_query(query);
    ASSERT_EQ(source->pages.size(), 1u);
    // The grab makes the widget paint, and it must come out as the old picture. The frame count
    // staying at 0 shows that the kept picture is drawn without laying out a new frame.
    EXPECT_EQ(list->grab().toImage(), before);
    EXPECT_EQ(frames, 0);

    if (c.fails) {
      testing::CapturedLog log;
      answer(0, fail("disk I/O error"));
    } else {
      answer(0, page_of(0, 2, 2, "new rows"));
    }
    EXPECT_NE(list->grab().toImage(), before);
    // Exactly one frame for the answer, whether it brings rows or the error text, so the user sees
    // a single change.
    EXPECT_EQ(frames, 1);
  }
}

// The pages after the first and the count change nothing the viewport
// shows: the answer to a query is painted once.
TEST_F(ClipboardListTest, LaterPagesAndTheCountOfRowsBelowTheViewportPaintNothing) {
  list->resize(400, 300);
  list->show();
  list->list_panel_visibility(PanelNotification::Shown);
  answer(0, list_testing::uncounted_page_of(0, 30, true));
  // Reads one window of 30 rows again and answers it. The current generation is passed along
  // because an answer for another one would be dropped.
  const auto page = [&](std::uint64_t start, ItemPage rows) {
    source->pages.clear();
    list->list_reload_items(ListRequest{start, start + 30, list->model().generation, false});
    answer(0, std::move(rows));
  };
  // The rows laid out and painted, the scrollbar in place.
  page(30, list_testing::uncounted_page_of(30, 30, true));
  frame();
  // The condition never holds, so this runs the event loop until its limit is reached and lets
  // delayed paints finish before the counting starts.
  sv::testing::process_events_until([] { return false; }, 100);
  int frames = 0;
  QObject::connect(list.get(), &ClipboardList::frame_painted, [&] { ++frames; });
  // Returns the frames since the last call and sets the counter back to zero, so each check sees
  // its own step alone.
  const auto painted = [&] {
    QCoreApplication::processEvents();
    return std::exchange(frames, 0);
  };

  // Rows below the viewport and the count: no paint, but the scrollbar
  // takes the new length.
  page(60, list_testing::uncounted_page_of(60, 30, true));
  EXPECT_EQ(painted(), 0);
  ASSERT_FALSE(source->counts.empty());
  // Read just before the count is answered, as the range has to grow with the new length even
  // though no frame is painted.
  const int range_before = list->verticalScrollBar()->maximum();
  source->counts.back().slot->answer(std::uint64_t{5000});
  EXPECT_EQ(painted(), 0);
  EXPECT_EQ(list->model().total, 5000u);
  EXPECT_GT(list->verticalScrollBar()->maximum(), range_before);

  // The rows in view read again (as after a new query's first page): equal
  // items are not a change.
  page(0, list_testing::uncounted_page_of(0, 30, true));
  EXPECT_EQ(painted(), 0);

  // A page that changes a row in view, or a count that cuts into it, paints.
  ItemPage changed = list_testing::uncounted_page_of(0, 30, true);
  changed.items[1] = list_testing::text_item("i1", "an edited second row");
  page(0, std::move(changed));
  EXPECT_EQ(painted(), 1);
  // A length of 2 cuts off rows that are in view, so this count has to paint, unlike the 5000
  // above.
  list->list_apply_count(list->model().generation, std::uint64_t{2});
  EXPECT_EQ(painted(), 1);
}

// The texts of the list's own states, as a language would give them.
class LanguageTexts final : public ui::Integration {
 public:
  explicit LanguageTexts(bool chinese) : chinese_(chinese) {}
  // Keys without a text of their own come back unchanged, so a missing translation is visible on
  // screen as its key.
  QString text(std::string_view key) const override {
    if (key == "clipboard:list.loadFailed") {
      return chinese_ ? QStringLiteral("无法读取剪贴板历史记录。请稍后重试。")
                      : QStringLiteral("The clipboard history could not be read. Try again later.");
    }
    if (key == "clipboard:empty.history") {
      return chinese_ ? QStringLiteral("还没有剪贴板记录。复制的内容会显示在这里。")
                      : QStringLiteral("Nothing copied yet. What you copy shows up here.");
    }
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  }
  bool inline_svg_allowed(QByteArrayView) const override { return false; }
  Clock::time_point now() const override { return Clock::now(); }

 private:
  bool chinese_;
};

// The list as a person sees it, in both themes and languages: rows with the
// focus ring, the scrollbar, the empty history and a failed first page. With
// SV_UI_SNAPSHOT_DIR set the grabs are written there for a look.
TEST(ClipboardListLook, RowsAndStatesInBothThemesAndLanguages) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  ui::install_theme(false);
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    for (const bool chinese : {false, true}) {
      LanguageTexts texts(chinese);
      ui::install_integration(&texts);
      const QString suffix =
          QStringLiteral("%1-%2").arg(chinese ? QStringLiteral("zh") : QStringLiteral("en"),
                                      dark ? QStringLiteral("dark") : QStringLiteral("light"));
      // Builds a fresh list for one state, lets fill answer its first request, and passes the
      // grabbed picture to check. The saved file carries the state, language and theme in its
      // name, so no combination overwrites another.
      auto grab_state = [&](const char* state, auto&& fill, auto&& check) {
        auto source = std::make_shared<LateSource>();
        ClipboardList list(source);
        list.resize(360, 420);
        list.show();
        fill(list, *source);
        QCoreApplication::processEvents();
        const QImage image = list.grab().toImage();
        // Something besides the background is drawn, inside the list.
        const QRgb background = image.pixel(2, image.height() - 3);
        // Looks at every second pixel in both directions and stops at the first that differs from
        // the background, which is enough to tell a drawn state from a blank one.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 2) {
          for (int x = 0; x < image.width() && !drawn; x += 2)
            drawn = image.pixel(x, y) != background;
        }
        EXPECT_TRUE(drawn) << state;
        check(list, image);
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromLocal8Bit(dir));
          image.save(
              QDir(QString::fromLocal8Bit(dir))
                  .filePath(
                      QStringLiteral("list-%1-%2.png").arg(QString::fromLatin1(state), suffix)));
        }
      };
      grab_state(
          "rows",
          [&](ClipboardList& list, LateSource& source) {
            // The total of 200 is larger than the 30 rows sent, so the list is long enough to need
            // a scrollbar.
            ItemPage page{{}, 200};
            for (int i = 0; i < 30; ++i) {
              std::string text = chinese ? "复制的文本第 " + std::to_string(i) + " 行"
                                         : "Copied text number " + std::to_string(i);
              // Rows 1, 4, 7 and so on get a second line, so the picture shows rows of both
              // heights and the focused row 1 is one of the tall ones.
              if (i % 3 == 1) text += chinese ? "\n第二行内容" : "\nwith a second line";
              page.items.push_back(text_item("i" + std::to_string(i), text));
            }
            source.pages.front().slot->answer(std::move(page));
            QCoreApplication::processEvents();
            list.list_move_focus(1);
            list.run_frame();
          },
          [](const ClipboardList& list, const QImage& image) {
            // The focused card's ring is drawn in the accent colour at its
            // left edge.
            const auto row = list.list_state().bounds(1);
            ASSERT_TRUE(row);
            // Row bounds are relative to the viewport while the picture covers the whole list, so
            // the viewport's own offset is added. The middle of the row keeps clear of rounded
            // corners.
            const int y = list.viewport()->y() + static_cast<int>(row->top + row->height / 2);
            const QColor accent = ui::theme_palette().primary;
            bool ring = false;
            for (int x = 0; x < 24 && !ring; ++x) {
              const QColor seen = image.pixelColor(x, y);
              // Each colour channel may differ by up to 39, which allows for the ring being
              // blended with what lies around it.
              ring = std::abs(seen.red() - accent.red()) < 40 &&
                     std::abs(seen.green() - accent.green()) < 40 &&
                     std::abs(seen.blue() - accent.blue()) < 40;
            }
            EXPECT_TRUE(ring);
          });
      auto nothing_more = [](const ClipboardList&, const QImage&) {};
      grab_state(
          "empty",
          [&](ClipboardList&, LateSource& source) {
            source.pages.front().slot->answer(ItemPage{{}, 0});
            QCoreApplication::processEvents();
          },
          nothing_more);
      grab_state(
          "failed",
          [&](ClipboardList&, LateSource& source) {
            source.pages.front().slot->answer(fail("disk I/O error"));
            QCoreApplication::processEvents();
          },
          nothing_more);
      // Taken out before the texts object leaves its scope, so the global does not point to a
      // destroyed one.
      ui::install_integration(nullptr);
    }
  }
  ui::uninstall_theme_for_tests();
}

// A change of rules affects how rows look but not which row is where, so the list keeps its place
// and reads them again under a new generation. A new sort order or a row metric makes the old
// positions meaningless, so the list starts again from the top unloaded.
TEST_F(ClipboardListTest, ASortChangeStartsAgainWhileARuleChangeRefreshesInPlace) {
  load();
  list->list_state().scroll_to(5, 0);
  frame();
  source->pages.clear();
  const std::uint64_t generation = list->model().generation;

  core::settings::Settings settings = list->display();
  settings.clipboard.set_custom_rules({{.id = "r", .name = "n", .pattern = "x+"}});
  list->list_apply_settings(settings);
  ASSERT_EQ(source->pages.size(), 1u);
  EXPECT_TRUE(list->model().loaded);  // the rows stay while they are read again
  EXPECT_EQ(list->list_state().scroll_top().row, 5u);
  EXPECT_EQ(list->model().generation, generation + 1);
  serve(0, 100);

  settings.clipboard.content.sort = core::settings::SortOrder::UseCountDesc;
  list->list_apply_settings(settings);
  EXPECT_FALSE(list->model().loaded);
  EXPECT_EQ(list->list_state().scroll_top().row, 0u);
  ASSERT_EQ(source->pages.size(), 1u);
  EXPECT_EQ(source->pages[0].query.offset, 0u);
  EXPECT_EQ(source->pages[0].query.sort, core::settings::SortOrder::UseCountDesc);
  serve(0, 100);

  settings.clipboard.display.text_max_lines = 5;  // a row metric
  list->list_apply_settings(settings);
  EXPECT_FALSE(list->model().loaded);
  serve(0, 100);
  // The same snapshot a second time has no differences, so no request is sent.
  list->list_apply_settings(settings);  // nothing changed: nothing is read
  EXPECT_TRUE(source->pages.empty());
}

// The preview gets the earlier snapshot and hears only of changes that concern it. The first call
// therefore carries the gap of 28, the later one a gap of 10, and the change of copy_plain between
// them adds nothing.
TEST_F(ClipboardListTest, ThePreviewHearsOfItsSettingsChanges) {
  load();
  FakePreview preview;
  list->set_hover_preview(&preview);
  core::settings::Settings settings = list->display();
  settings.clipboard.preview.gap = 10;
  list->list_apply_settings(settings);
  settings.clipboard.content.copy_plain = !settings.clipboard.content.copy_plain;
  list->list_apply_settings(settings);  // nothing of the preview's
  settings.clipboard.preview.hover_enabled = false;
  list->list_apply_settings(settings);
  EXPECT_THAT(preview.calls, ::testing::ElementsAre("settings from 28", "settings"));
  list->set_hover_preview(nullptr);
}

// A query is compared with the current one before anything is reset. Applying it again must not
// cost the user the focus and the checked items, while a different keyword clears both and reads
// the first page.
TEST_F(ClipboardListTest, TheSameQueryTwiceKeepsFocusAndSelection) {
  load();
  ListFilter query;
  query.keyword = "x";
  list->list_apply_query(query);
  serve(0, 100);
  list->list_focus_item("i2");
  list->selection().checked.emplace("i3", std::pair(false, false));
  source->pages.clear();
  list->list_apply_query(query);
  EXPECT_TRUE(source->pages.empty());
  EXPECT_EQ(list->focus().focused_id, "i2");
  EXPECT_EQ(list->selection().checked.size(), 1u);
  query.keyword = "y";
  list->list_apply_query(query);
  EXPECT_FALSE(list->focus().focused_id);
  EXPECT_TRUE(list->selection().checked.empty());
  EXPECT_EQ(source->pages.size(), 1u);
}

TEST(ListHidesFavorites, OnlyInTheAllViewWithoutGroupOrSearch) {
  TestClock clock;
  ui::install_integration(&clock);
  auto source = std::make_shared<LateSource>();
  // Set before the list is built, as no settings change is sent to it later in this test.
  source->settings_value.clipboard.content.hide_favorites_in_all = true;
  ClipboardList list(source);
  struct Case {
    const char* name;
    ListFilter query;
    bool hides;
  };
  ListFilter favourites;
  favourites.range = ListRange::Favorites;
  ListFilter group;
  group.group_id = "g";
  ListFilter search;
  search.keyword = "k";
  ListFilter kind;
  kind.category = ClipboardKind::Image;
  // A kind tab still counts as the view of everything and hides favourites, whereas a group, a
  // search or the favourites view shows them, since the user asked for exactly those items.
  const Case cases[] = {{"all", {}, true},
                        {"favourites", favourites, false},
                        {"group", group, false},
                        {"search", search, false},
                        {"kind tab", kind, true}};
  for (const Case& c : cases) {
    list.list_apply_query(c.query);
    EXPECT_EQ(list.list_hides_favorites(), c.hides) << c.name;
    EXPECT_EQ(list.list_page_query().hide_favorites, c.hides) << c.name;
  }
  ui::install_integration(nullptr);
}

// The moved item stays focused whether the core's reload event or the
// reorder's answer comes first.
TEST_F(ClipboardListTest, AReorderKeepsTheMovedItemFocusedWhicheverArrivesFirst) {
  answer(0, pinned_page(5, 100));
  frame();
  for (const bool event_first : {true, false}) {
    SCOPED_TRACE(event_first ? "event first" : "answer first");
    // The focus is put on another item first, so that i3 can end up focused only through the
    // reorder.
    list->list_focus_item("i0");
    ListDrag& drag = list->drag();
    drag = {};
    drag.dragged_id = "i3";
    drag.target_id = "i1";
    drag.partition = 0;
    drag.phase = ListDrag::Phase::Dragging;
    list->list_release_drag({10, 50});
    frame();
    ASSERT_EQ(source->reorders.size(), 1u);
    // The call is copied out and the record emptied before it is answered, so the second pass
    // finds a single reorder again.
    auto reorder = source->reorders[0];
    source->reorders.clear();
    if (event_first) list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
    reorder.slot->answer({});
    QCoreApplication::processEvents();
    if (!event_first) list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
    while (!source->pages.empty()) serve(0, 100);
    EXPECT_EQ(list->focus().focused_id, "i3");
  }
  // A later reload with the focus moved on forgets the reorder.
  list->list_move_focus(1);
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  EXPECT_FALSE(list->focus().focused_id);
}

}  // namespace
}  // namespace sv::app::clipboard
