/*
 * Drives a real ClipboardList against a source that records page and thumbnail requests and leaves
 * it to the test to answer them, late and in any order. The fixture installs a clock moved by
 * hand, so a frame is one call that adds 16 ms and runs the list once. A typical test loads rows 0
 * to 29, scrolls, lets a frame send the page requests this causes, answers some of them and then
 * checks the model, the scroll position or the focus. An answer is put in its slot first and
 * delivered when the Qt event loop is pumped, so both steps are needed before anything is checked.
 */
#include "app/clipboard/list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include <QCoreApplication>

#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/integration.h"
#include "ui/reduce_motion.h"

namespace sv::app::clipboard {
namespace {

// A source whose pages and thumbnails are answered by the test, late and in
// any order. Every other operation fails.
class LateSource final : public ClipboardSource {
 public:
  // The query is kept beside its slot so that a test can check what was asked, or work out the
  // rows for it, before it answers.
  struct PageCall {
    ListQuery query;
    std::shared_ptr<AnswerSlot<ItemPage>> slot;
  };
  // Mutable because the operations of a source are const. Calls wait here in the order they were
  // made until take() removes one or a test clears them away.
  mutable std::deque<PageCall> pages;
  // Nothing is removed from this list, so its size is the number of thumbnail requests made so
  // far.
  mutable std::vector<std::shared_ptr<AnswerSlot<std::filesystem::path>>> thumbnails;

  // The future returned is still pending. It shares its slot with the recorded call, which is how
  // a later answer reaches the list.
  SourceFuture<ItemPage> list_page(const ListQuery& query) const override {
    auto slot = std::make_shared<AnswerSlot<ItemPage>>();
    pages.push_back({query, slot});
    return SourceFuture<ItemPage>::from_slot(slot);
  }
  SourceFuture<std::filesystem::path> ensure_thumbnail(const SharedText&) const override {
    auto slot = std::make_shared<AnswerSlot<std::filesystem::path>>();
    thumbnails.push_back(slot);
    return SourceFuture<std::filesystem::path>::from_slot(slot);
  }
  // Settings are the one thing answered directly, and they are the defaults in each test.
  core::settings::Settings settings() const override { return {}; }

  // The failure is there from the start, so an operation these tests do not answer ends at once
  // instead of staying open.
  template <class T>
  static SourceFuture<T> none() {
    return SourceFuture<T>::ready(fail("not in this test"));
  }
  SourceFuture<std::vector<Group>> list_groups() const override {
    return none<std::vector<Group>>();
  }
  SourceFuture<std::vector<SourceApp>> list_history_apps() const override {
    return none<std::vector<SourceApp>>();
  }
  SourceFuture<std::vector<ItemRef>> list_item_refs(const ListQuery&) const override {
    return none<std::vector<ItemRef>>();
  }
  SourceFuture<bool> copy_item(const SharedText&, bool) const override { return none<bool>(); }
  SourceFuture<bool> toggle_favorite(const SharedText&) const override { return none<bool>(); }
  SourceFuture<bool> toggle_pinned(const SharedText&) const override { return none<bool>(); }
  SourceFuture<void> reorder_item(ReorderSection, const SharedText&,
                                  const ReorderTarget&) const override {
    return none<void>();
  }
  SourceFuture<NoteOutcome> set_note(const SharedText&, std::optional<std::string>) const override {
    return none<NoteOutcome>();
  }
  SourceFuture<std::string> load_edit_text(const SharedText&) const override {
    return none<std::string>();
  }
  SourceFuture<ListItemPtr> edit_text(const SharedText&, std::string) const override {
    return none<ListItemPtr>();
  }
  SourceFuture<ListItemPtr> restore_original(const SharedText&) const override {
    return none<ListItemPtr>();
  }
  SourceFuture<void> delete_item(const SharedText&) const override { return none<void>(); }
  SourceFuture<std::uint64_t> delete_items(const std::vector<SharedText>&, bool,
                                           bool) const override {
    return none<std::uint64_t>();
  }
  SourceFuture<std::optional<std::string>> open_target(const SharedText&, OpenMode) const override {
    return none<std::optional<std::string>>();
  }
  SourceFuture<void> set_item_group(const SharedText&,
                                    const std::optional<SharedText>&) const override {
    return none<void>();
  }
  SourceFuture<ImageSavePlan> image_save_plan(const SharedText&) const override {
    return none<ImageSavePlan>();
  }
  SourceFuture<void> hide_group(const Group&) const override { return none<void>(); }
  SourceFuture<void> delete_group(const SharedText&) const override { return none<void>(); }
  SourceFuture<Group> create_group(GroupInput) const override { return none<Group>(); }
  SourceFuture<void> update_group(const SharedText&, GroupInput) const override {
    return none<void>();
  }
  SourceFuture<void> update_groups_layout(const std::vector<SharedText>&,
                                          const std::vector<SharedText>&) const override {
    return none<void>();
  }
  SourceFuture<std::string> import_group_icon(std::filesystem::path) const override {
    return none<std::string>();
  }
  SourceFuture<std::optional<TextViewAndPreview>> load_text_view(const SharedText&) const override {
    return none<std::optional<TextViewAndPreview>>();
  }
  SourceFuture<void> set_text_view_mode(TextViewMode) const override { return none<void>(); }

  // The calls behind the one taken move down an index. After take(1) with two calls waiting, the
  // older one is still at 0. at() throws for an index that is not there.
  PageCall take(std::size_t index = 0) {
    PageCall call = pages.at(index);
    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(index));
    return call;
  }
};

// Time stands still unless frame() or a test moves it, so retry delays and smooth scrolling come
// out the same on each run.
class TestClock final : public ui::Integration {
 public:
  // An hour past the epoch, so that no frame runs at the value of a default time_point.
  Clock::time_point at = Clock::time_point{} + std::chrono::hours(1);
  QString text(std::string_view key) const override {
    // The key comes back as its own text, so nothing here depends on a language.
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  }
  bool inline_svg_allowed(QByteArrayView) const override { return false; }
  Clock::time_point now() const override { return at; }
};

// Sets the id and the summary; every other field keeps the default of ListItem, the kind included.
ListItemPtr text_item(std::string id, std::string text = "one line") {
  auto item = std::make_shared<ListItem>();
  item->id = SharedText(std::move(id));
  item->summary = SharedText(std::move(text));
  return item;
}

// Items "i<first>".."i<first+count-1>".
ItemPage page_of(std::uint64_t first, std::uint64_t count, std::uint64_t total,
                 std::string text = "one line") {
  // The total is the size of the whole history, not of this page: page_of(0, 30, 100) holds i0 to
  // i29 and reports 100. A count of 0 gives an empty page that still carries the total.
  ItemPage page{{}, total};
  for (std::uint64_t i = first; i < first + count; ++i) {
    page.items.push_back(text_item("i" + std::to_string(i), text));
  }
  return page;
}

// The test and the list share one source, so a request made by the list can be seen in
// source->pages straight away.
class ClipboardListTest : public ::testing::Test {
 protected:
  ClipboardListTest() {
    // Installed before the list is built and removed after it is gone, so the list has a clock for
    // its whole life.
    ui::install_integration(&clock);
    source = std::make_shared<LateSource>();
    list = std::make_unique<ClipboardList>(source);
    list->resize(400, 300);
  }
  ~ClipboardListTest() override {
    // Members are destroyed after this body has run, so the list has to be dropped by hand before
    // the integration is taken away. Reduced motion is global too and would otherwise carry over
    // into the next test.
    list.reset();
    ui::install_integration(nullptr);
    ui::set_reduce_motion(false);
  }

  // Answers the page call at `index` and delivers the answer.
  void answer(std::size_t index, Result<ItemPage> page) {
    // The call leaves the deque before its answer is delivered, so requests the list makes in
    // response line up behind those still waiting.
    auto call = source->take(index);
    call.slot->answer(std::move(page));
    QCoreApplication::processEvents();
  }
  // Answers the page call at `index` with the rows it asked for.
  void serve(std::size_t index, std::uint64_t total, std::string text = "one line") {
    // A copy, because answer() removes the call that holds the query.
    const ListQuery query = source->pages.at(index).query;
    // The last page stops at the total: with a total of 100, an offset of 90 and a limit of 30,
    // rows 90 to 99 are sent.
    const std::uint64_t end = std::min(total, query.offset + query.limit);
    // The comparison comes before the subtraction because the numbers are unsigned, and an offset
    // past the total would wrap to a huge count.
    answer(index, page_of(query.offset, end > query.offset ? end - query.offset : 0, total, text));
  }
  // The clock moves before the list runs, so each frame sees a time 16 ms later than the frame
  // before it.
  void frame() {
    clock.at += std::chrono::milliseconds(16);
    list->run_frame();
  }
  // Loads rows 0..30 of a history of `total` items.
  void load(std::uint64_t total = 100, std::string text = "one line") {
    // Just the request for the first page may be waiting, so tests that cause others clear them
    // before they call this. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(source->pages.size(), 1u);
    answer(0, page_of(0, std::min<std::uint64_t>(30, total), total, text));
    frame();
  }
  // Empty when the top row has no loaded item, so a comparison with an id also checks that its
  // page has arrived.
  std::string top_id() const {
    auto item = list_model_item_at(list->model(), list->list_state().scroll_top().row);
    return item ? item->id.str() : "";
  }

  TestClock clock;
  std::shared_ptr<LateSource> source;
  std::unique_ptr<ClipboardList> list;
};

// No frame has run and nothing has been answered yet. The first load already counts as generation
// 1, while loaded stays false.
TEST_F(ClipboardListTest, AsksForTheFirstPageAtOnce) {
  ASSERT_EQ(source->pages.size(), 1u);
  EXPECT_EQ(source->pages[0].query.offset, 0u);
  EXPECT_EQ(source->pages[0].query.limit, 30u);
  EXPECT_EQ(list->model().generation, 1u);
  EXPECT_FALSE(list->model().loaded);
}

// A failed answer ends the loading state as a good one does. With 0 rows in either case,
// load_failed() is what tells an error from an empty history.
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
  answer(0, page_of(0, 3, 3));
  EXPECT_FALSE(list->load_failed());
  EXPECT_EQ(list->row_count(), 3u);
}

TEST_F(ClipboardListTest, AResetWhileScrolledKeepsTheTopItemAtItsOffset) {
  load();
  list->list_state().scroll_to(5, 7);
  frame();
  serve(0, 100);  // the pages the scroll asked for
  ASSERT_EQ(top_id(), "i5");
  // Two reloads in flight; the newer answers first, the older late.
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  list->list_apply_reload_plan({ReloadRequest::Kind::Reloaded});
  ASSERT_EQ(source->pages.size(), 2u);
  // The new first page is new1, new0 and then i0 to i27. That puts i5 at row 7, so the top becomes
  // row 7 while the 7 pixels scrolled into the row stay as they were.
  ItemPage shifted = page_of(0, 30, 102);
  shifted.items.insert(shifted.items.begin(), {text_item("new1"), text_item("new0")});
  shifted.items.resize(30);
  // Index 1 is the newer request. Taking it leaves the older one at index 0 for the next line.
  answer(1, shifted);
  answer(0, page_of(0, 30, 100));  // an older generation: dropped
  EXPECT_EQ(top_id(), "i5");
  EXPECT_EQ(list->list_state().scroll_top(), (ui::VariableListState::ScrollTop{7, 7}));
  // 102 comes from the newer answer; the late one would have put the count back to 100.
  EXPECT_EQ(list->row_count(), 102u);
  // The dropped answer leaves nothing open: the latest reload asked for is also the one applied.
  EXPECT_EQ(list->applied_seq(), list->reload_seq());
}

// A capture that adds a row would push the rows down under the reader. It is remembered instead,
// and the first frame back at the top sends the reload without a further call from the test.
TEST_F(ClipboardListTest, ACaptureWhileScrolledDefersUntilTheTop) {
  list->list_panel_visibility(PanelNotification::Shown);
  source->pages.clear();  // the show found nothing cached and reloaded: start over
  list->list_reset_view();
  load();
  list->list_state().scroll_to(10, 0);
  frame();
  // Requests caused by the scroll are cleared, so one that turns up later has to come from the
  // reload.
  source->pages.clear();
  // The false marks a capture that is not a duplicate. With true, the same request is refreshed in
  // place and not deferred.
  const ReloadPlan plan =
      list->list_apply_reload_plan({ReloadRequest::Kind::Upserted, ClipboardKind::Text, false});
  EXPECT_EQ(plan, (ReloadPlan{ReloadPlan::Kind::Defer, false}));
  EXPECT_TRUE(list->deferred_reload());
  frame();
  EXPECT_TRUE(source->pages.empty());  // rows do not move while the user is away
  list->list_state().scroll_to(0, 0);
  frame();
  EXPECT_FALSE(list->deferred_reload());
  ASSERT_EQ(source->pages.size(), 1u);
  EXPECT_EQ(source->pages[0].query.offset, 0u);
}

// The plan depends on the tab, on whether the panel is shown and on the scroll position, so each
// case sets all three up around a fresh load before it sends its request.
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
  // A change that the tab does not show is ignored even where a reload could run at once, though
  // files do count under the image tab. Of the rest, a hidden panel or one at the top reloads now,
  // and a shown and scrolled one refreshes in place or defers. The cleaned case alone sets the
  // second field of the plan.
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
    // Requests left by the case before are dropped here, so that load() finds just the one made by
    // set_query.
    source->pages.clear();
    ListFilter filter;
    filter.category = c.category;
    list->set_query(filter);
    load();
    if (c.visible) list->list_panel_visibility(PanelNotification::Shown);
    if (c.scrolled) list->list_state().scroll_to(10, 0);
    EXPECT_EQ(list->list_apply_reload_plan(c.request), c.expected);
    // Hidden again, so that a case which does not show the panel can count on it being hidden.
    if (c.visible) list->list_panel_visibility(PanelNotification::Hidden);
  }
}

// A duplicate adds no row, so the pages are asked for at once even while scrolled. Row 12 and its
// 3 pixels have to stay put while the text in the row changes.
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

// Pages are replaced one by one, so the new first page can bring an id that an older page still
// holds. Row 40 has to give i40 up when row 0 receives it.
TEST_F(ClipboardListTest, AnItemMovedFromRow40ToRow0IsListedOnce) {
  load();
  list->list_state().scroll_to(25, 0);
  frame();
  // Scrolling to row 25 asked for rows past the first 30. Serving them brings in row 40, as the
  // next line checks.
  serve(0, 100);
  ASSERT_EQ(list_model_row_of_id(list->model(), "i40"), 40u);
  // i40 was used again and moved to the top; the first page is read again.
  list->list_apply_reload_plan({ReloadRequest::Kind::Upserted, ClipboardKind::Text, true});
  // With i40 put in front of i0 to i28 this is a full page of 30 rows.
  ItemPage moved = page_of(0, 29, 100);
  moved.items.insert(moved.items.begin(), text_item("i40"));
  // The refresh may ask for several pages, so the first one is found by its offset and not by its
  // place in the deque.
  for (std::size_t i = 0; i < source->pages.size(); ++i) {
    if (source->pages[i].query.offset == 0) {
      answer(i, moved);
      break;
    }
  }
  std::size_t seen = 0;
  // Counts over the loaded rows themselves, since a lookup by id names a single row and would not
  // show a second copy.
  for (const auto& [row, item] : list->model().rows) seen += item->id.str() == "i40";
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(list_model_row_of_id(list->model(), "i40"), 0u);
}

// With fewer than eight measured rows the estimate keeps its starting value. From the eighth on it
// follows the measured heights, which are larger here because each item has three lines.
TEST_F(ClipboardListTest, TheEstimateSwitchesToTheMeanAtTheEighthSample) {
  load(100, "three\nline\ntext");  // rows taller than the estimate assumes
  const float from_metrics = list->list_estimated_row_height();
  std::size_t before = list->measured_count();
  while (list->measured_count() < 8) {
    ASSERT_LT(before, 8u);
    EXPECT_FLOAT_EQ(list->list_estimated_row_height(), from_metrics);
    list->list_state().scroll_by(20);
    frame();
    before = list->measured_count();
  }
  EXPECT_GT(list->list_estimated_row_height(), from_metrics);
  // The scroll state holds an estimate as well, and the two have to agree after the switch.
  EXPECT_FLOAT_EQ(list->list_state().estimate(), list->list_estimated_row_height());
}

TEST_F(ClipboardListTest, FocusMovesJumpWithReducedMotionAndGlideWithout) {
  // Each mode gets a new source and list, so neither focus nor scroll position carries over from
  // the first pass.
  for (bool reduced : {true, false}) {
    SCOPED_TRACE(reduced ? "reduced" : "smooth");
    ui::set_reduce_motion(reduced);
    source = std::make_shared<LateSource>();
    list = std::make_unique<ClipboardList>(source);
    list->resize(400, 300);
    load();
    // Focus counts from row 0, so twenty moves end at i20 and not at i19.
    for (int i = 0; i < 20; ++i) list->list_move_focus(1);
    EXPECT_EQ(list->focus().focused_id, "i20");
    frame();
    if (reduced) {
      EXPECT_FALSE(list->scroll_target());
      frame();
      ASSERT_TRUE(list->list_state().bounds(20));
      const auto row = *list->list_state().bounds(20);
      // The bottom of the row has to lie inside the viewport, which is 300 high; the half pixel
      // allows for rounding.
      EXPECT_LE(row.top + row.height, 300.5f);
    } else {
      // One frame does not finish a glide, so the target is still set and the timer still runs to
      // bring the next frame.
      EXPECT_TRUE(list->scroll_target());
      EXPECT_TRUE(list->frame_timer_active());
    }
  }
}

// The first number is the distance left, the second the share of it to cover now. 100 at 0.4 moves
// by 40, while 10 at 0.05 would move by 0.5 and is raised to 1. With 0.7 left the step is the
// whole rest, so it does not overshoot, and the sign is kept.
TEST_F(ClipboardListTest, SmoothSteps) {
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(0.7f, 0.4f), 0.7f);  // finished in one frame
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(-0.7f, 0.4f), -0.7f);
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(10, 0.05f), 1.0f);  // at least a pixel
  EXPECT_FLOAT_EQ(ClipboardList::list_smooth_step(100, 0.4f), 40.0f);
}

TEST_F(ClipboardListTest, AFailedThumbnailIsAskedForAgainAfterAWhile) {
  testing::CapturedLog log;
  load();
  ListItem image;
  image.id = SharedText("img");
  image.kind = ClipboardKind::Image;
  image.content = SharedText("a.png");
  // Asking for the thumbnail is what starts its load, so the first call already sends a request.
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Loading);
  ASSERT_EQ(source->thumbnails.size(), 1u);
  source->thumbnails[0]->answer(fail("no such file"));
  QCoreApplication::processEvents();
  frame();
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Failed);
  // The failure is remembered: asking again before the retry time sends no second request.
  EXPECT_EQ(source->thumbnails.size(), 1u);
  EXPECT_THAT(log.warnings(),
              ::testing::Contains("thumbnail for a.png is unavailable: no such file"));
  // The frame below adds another 16 ms, so the clock is past the retry time and not exactly on it.
  clock.at += kThumbnailRetry;
  frame();
  EXPECT_EQ(list->list_row_thumbnail(image, {32, 32}).state, ImageState::Loading);
  EXPECT_EQ(source->thumbnails.size(), 2u);
}

// With no row after i2 to take the focus, it goes back to i1. At the end i0 is removed while i1
// has the focus, then i1 as the last row, and an empty list leaves no focused id.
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

// Ten pixels into row 3 puts the top of that row at -10, and it is still recorded because part of
// it shows. The last recorded row has to start above 300, the bottom edge of the viewport.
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

}  // namespace
}  // namespace sv::app::clipboard
