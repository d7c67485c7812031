// The overview dashboard on hand-made figures, without a core: the figures
// it works out (scale, peak, labels, percent and status, shares, span), the
// empty store, the rows' clean-up buttons under the pointer, the groups
// card and the tooltips through the window's overlay host.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/overview/blocks.h"
#include "app/preferences/view/overview/dashboard.h"
#include "app/preferences/view/overview/figures.h"
#include "app/preferences/view/view_test_support.h"
#include "ui/button.h"
#include "ui/delay.h"
#include "ui/overlay.h"
#include "ui/test_integration.h"
#include "testing/scoped_env.h"
#include "ui/tooltip.h"

namespace sv::app::preferences::view::overview {
namespace {

namespace retention = core::retention;

// Thirty days ending on 2025-06-30, with the given counts from the oldest.
std::vector<retention::TrendDay> overview_june_trend(const std::vector<std::int64_t>& counts = {}) {
  std::vector<retention::TrendDay> trend;
  for (unsigned i = 0; i < 30; ++i) {
    // Days past the end of the given counts get 0, so a test names only the days it needs. Index i
    // is June i + 1: {0, 4} puts four records on 2025-06-02, and index 29 is today.
    trend.push_back({2025, 6, i + 1, i < counts.size() ? counts[i] : 0});
  }
  return trend;
}

// The other 29 days hold 1, so the value given is the largest only from 1 upwards.
std::vector<retention::TrendDay> overview_days_with_peak(std::int64_t most) {
  std::vector<std::int64_t> counts(30, 1);
  counts[12] = most;
  return overview_june_trend(counts);
}

TEST(OverviewFigures, TrendScaleRoundsUpToAStep) {
  // Each pair sits at an edge of the step table. For 101 the power of ten is 100, the first top of
  // 100 is too low and 120 is taken; 950 passes 800 and ends at 1000; 1000 is a top itself, and
  // 1001 needs the next one, 1200.
  const std::vector<std::pair<std::int64_t, std::uint64_t>> cases{
      {0, 1}, {9, 9}, {10, 10}, {11, 12}, {101, 120}, {950, 1000}, {1000, 1000}, {1001, 1200}};
  for (const auto& [most, scale] : cases) {
    SCOPED_TRACE(most);
    // With a peak of 0 the helper's other days would still hold 1 and give the same scale of 1, so
    // the all-zero trend has to be built without it.
    const auto trend = most == 0 ? overview_june_trend() : overview_days_with_peak(most);
    EXPECT_EQ(trend_scale(trend), scale);
  }
}

TEST(OverviewFigures, PercentAndStatusFollowTheExactFraction) {
  constexpr std::uint64_t kLimit = 1000ULL * 1'048'576;  // 1000 MB
  struct Case {
    std::uint64_t used;
    std::uint32_t limit_mb;
    const char* percent;
    StorageStatus status;
    bool marker;
  };
  // The percent is rounded but the status is not. 79.6 percent reads "80" and is still Ok, exactly
  // 80 is a Warning, a full store is a Warning and not Over, and 100.1 percent reads "100" but is
  // Over and has the marker. 0.4 percent reads "<1", while no use at all reads "0", and a limit of
  // 0 gives no percent to speak of.
  const std::vector<Case> cases{
      {kLimit * 796 / 1000, 1000, "80", StorageStatus::Ok, false},
      {kLimit * 800 / 1000, 1000, "80", StorageStatus::Warning, false},
      {kLimit, 1000, "100", StorageStatus::Warning, false},
      {kLimit * 1001 / 1000, 1000, "100", StorageStatus::Over, true},
      {kLimit * 4 / 1000, 1000, "<1", StorageStatus::Ok, false},
      {0, 1000, "0", StorageStatus::Ok, false},
      {5'000'000, 0, "0", StorageStatus::Ok, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.used) + " of " + std::to_string(c.limit_mb) + " MB");
    const StorageFigures figures = storage_figures(c.used, c.limit_mb);
    EXPECT_EQ(figures.percent_text, c.percent);
    EXPECT_EQ(figures.status, c.status);
    EXPECT_EQ(figures.marker_at.has_value(), c.marker);
  }
  // Over the limit the marker stands where the limit is on the longer bar.
  const StorageFigures over = storage_figures(kLimit * 2, 1000);
  // An ASSERT, because the next line reads the value. The use is 2000 MB and sets the bar's
  // length, so the limit of 1000 MB lies at its half.
  ASSERT_TRUE(over.marker_at);
  EXPECT_FLOAT_EQ(*over.marker_at, 0.5F);
  // Without a limit the segments are scaled against the use alone.
  const StorageFigures unlimited = storage_figures(5'000'000, 0);
  EXPECT_EQ(unlimited.bar_scale, 5'000'000U);
  EXPECT_EQ(size_text(unlimited.limit_bytes), QStringLiteral("0 B"));
  // With neither a limit nor any use the scale stays at its floor of 1, which keeps it usable as a
  // divisor.
  EXPECT_EQ(storage_figures(0, 0).bar_scale, 1U);
}

TEST(OverviewFigures, CountsAreGroupedInThrees) {
  // 999 must not get a leading comma, and the largest 64-bit value has 20 digits, so its first
  // group is only two digits long.
  const std::vector<std::pair<std::uint64_t, const char*>> cases{
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(overview_count_text(count), text);
}

TEST(OverviewFigures, BarsSharesAndAverages) {
  EXPECT_FLOAT_EQ(overview_bar_fraction(0, 10), 0.0F);
  EXPECT_FLOAT_EQ(overview_bar_fraction(3, 0), 0.0F);
  // A thousandth would be too thin to see and is raised to 0.02. The two zero cases above stay
  // exactly 0, so the floor never makes an empty bar look used.
  EXPECT_FLOAT_EQ(overview_bar_fraction(1, 1000), 0.02F);
  EXPECT_FLOAT_EQ(overview_bar_fraction(5, 10), 0.5F);
  // Twice the reference is held at a full bar.
  EXPECT_FLOAT_EQ(overview_bar_fraction(20, 10), 1.0F);
  // A segment of 0 bytes has no width at all, which is not the same as a width of 0.
  EXPECT_FALSE(storage_bar_segment(0, 100));
  EXPECT_FLOAT_EQ(*storage_bar_segment(25, 100), 0.25F);

  // 1 of 500 is 0.2 percent: above zero, so it must not read as "0%".
  EXPECT_EQ(share_text(1, 500), QStringLiteral("<1%"));
  EXPECT_EQ(share_text(0, 500), QStringLiteral("0%"));
  EXPECT_EQ(share_text(1, 3), QStringLiteral("33%"));
  EXPECT_EQ(average_text(45, 30), QStringLiteral("1.5"));
  // Zero days are divided as one day, so the result is 0.0 and not an undefined number.
  EXPECT_EQ(average_text(0, 0), QStringLiteral("0.0"));
  // 37,500 over 30 days is 1,250: from 10 on the decimal goes and the digits are grouped.
  EXPECT_EQ(average_text(37'500, 30), QStringLiteral("1,250"));
}

// The expected texts are English. The constructor runs anew for each test, so no test depends on
// the language that another one left behind.
class OverviewTexts : public ::testing::Test {
 protected:
  OverviewTexts() {
    i18n::set_current_language(core::InterfaceLanguage::EnUS);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  }
};

TEST_F(OverviewTexts, AxisLabelsFallOnTodayAndEveryWeekBefore) {
  const auto trend = overview_june_trend();
  std::vector<std::pair<std::size_t, QString>> labels;
  for (std::size_t i = 0; i < trend.size(); ++i) {
    // With 30 days the last index is 29, and stepping back by seven gives 22, 15, 8 and 1. Index i
    // is June i + 1, hence 06/02 at index 1.
    if (auto label = trend_axis_label(i, trend[i], trend.size())) labels.emplace_back(i, *label);
  }
  const std::vector<std::pair<std::size_t, QString>> expected{{1, QStringLiteral("06/02")},
                                                              {8, QStringLiteral("06/09")},
                                                              {15, QStringLiteral("06/16")},
                                                              {22, QStringLiteral("06/23")},
                                                              {29, QStringLiteral("Today")}};
  EXPECT_EQ(labels, expected);
  // 29 days: index 0 is four weeks before today but gets no label; a
  // single day is today.
  EXPECT_FALSE(trend_axis_label(0, trend[0], 29));
  // Here index 0 is first and last at once. trend_axis_label asks for the last day before it drops
  // the first one, so the label is kept.
  EXPECT_EQ(trend_axis_label(0, trend[0], 1), QStringLiteral("Today"));
}

TEST_F(OverviewTexts, ThePeakIsTheLaterOfEqualDays) {
  // Indexes 1 and 3 both hold 5 and the later one wins. In the next line a larger first day is
  // kept although later days follow, and a trend of zeros has no peak.
  EXPECT_EQ(trend_peak(overview_june_trend({0, 5, 3, 5, 0})), 3U);
  EXPECT_EQ(trend_peak(overview_june_trend({7, 5, 3, 5, 0})), 0U);
  EXPECT_FALSE(trend_peak(overview_june_trend()));
}

TEST_F(OverviewTexts, TheSpanCountsCalendarDays) {
  struct Case {
    const char* zone;
    retention::LocalDate first, today;
    const char* value;
    const char* caption;
  };
  // Both ends count, so a store begun today spans 1 day. Dividing the 23 hours of the Berlin case
  // into whole days would lose a day. From 2022-01-01 to 2025-01-01 there are 365 + 365 + 366 =
  // 1,096 steps, and the first day makes it 1,097.
  const std::vector<Case> cases{
      {"UTC", {2025, 6, 30}, {2025, 6, 30}, "1 day", "Since 2025-06-30"},
      {"UTC", {2025, 6, 29}, {2025, 6, 30}, "2 days", "Since 2025-06-29"},
      // Berlin's midnights of 2025-03-30 and 2025-03-31 lie 23 hours apart.
      {"Europe/Berlin", {2025, 3, 30}, {2025, 3, 31}, "2 days", "Since 2025-03-30"},
      {"UTC", {2022, 1, 1}, {2025, 1, 1}, "1,097 days", "Since 2022-01-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The zone has to be set before span_texts runs, since the case is about that zone's
    // midnights.
    const sv::testing::ScopedTimeZone zone(c.zone);
    const SpanTexts span = span_texts(c.first, c.today);
    EXPECT_EQ(span.value, QString::fromUtf8(c.value));
    EXPECT_EQ(span.caption, QString::fromUtf8(c.caption));
  }
  const SpanTexts empty = span_texts(std::nullopt, {2025, 6, 30});
  EXPECT_EQ(empty.value, QStringLiteral("--"));
  EXPECT_EQ(empty.caption, QStringLiteral("No records yet"));
}

TEST_F(OverviewTexts, CleanupTextsNameWhatIsKept) {
  // The first argument is how many records there are and the second how many may go; the
  // difference is what is kept. Equal numbers leave out the part about kept records, 5 and 3 name
  // 2 kept ones, and a single record takes the singular.
  EXPECT_EQ(cleanup_content_text(1234, 1234),
            QStringLiteral("1,234 records will be deleted. This can't be undone."));
  EXPECT_EQ(cleanup_content_text(5, 3),
            QStringLiteral("3 records will be deleted; 2 favorites and pinned records are kept. "
                           "This can't be undone."));
  EXPECT_EQ(cleanup_content_text(1, 1),
            QStringLiteral("1 record will be deleted. This can't be undone."));
}

// ---- the dashboard ----

retention::StorageOverview overview_empty_store() {
  retention::StorageOverview overview;
  // Each category entry carries its own number. overview_filled_store keeps to this when it
  // replaces entries 0, 3 and 7.
  for (std::uint8_t i = 0; i < 9; ++i) overview.categories[i].category = i;
  overview.trend = overview_june_trend();
  return overview;
}

retention::StorageOverview overview_filled_store() {
  // The figures are chosen to fit together where the tests compare them: 2 MB of database and 1 MB
  // of images make the 3 MB in use, and the categories (12 + 6 + 2) as well as the two listed
  // sources (14 + 6) make the 20 records. Changing one number means following it through the
  // expected texts below.
  retention::StorageOverview overview = overview_empty_store();
  overview.usage.used_bytes = 3 * 1'048'576;
  overview.database_in_use_bytes = 2 * 1'048'576;
  overview.images_bytes = 1'048'576;
  overview.trend = overview_june_trend({0, 4, 0, 1234, 2});
  overview.totals.total_items = 20;
  overview.totals.favorite_items = 3;
  overview.totals.grouped_items = 5;
  // From 2025-06-02 to the trend's last day, 2025-06-30, are 29 days with both ends counted.
  overview.totals.first_local_date = retention::LocalDate{2025, 6, 2};
  // The values are the category, its records, its bytes and how many of the records a clean-up may
  // delete.
  overview.categories[0] = {0, 12, 400, 10};  // text, two protected
  overview.categories[7] = {7, 6, 9000, 6};   // images
  overview.categories[3] = {3, 2, 40, 0};     // links, all protected
  // The first source has a path and a name. The second has neither and must be listed as an
  // unknown source.
  overview.sources.push_back({{"/usr/bin/editor"}, "Editor", std::nullopt, 14, 300, 12, {}});
  overview.sources.push_back({{}, std::nullopt, std::nullopt, 6, 100, 6, {}});
  overview.other_source_apps = 2;
  overview.other_source_items = 3;
  return overview;
}

// The base class runs first, so the language is already English when the view and the dashboard
// are built.
class DashboardTest : public OverviewTexts {
 protected:
  DashboardTest() : open_(test_support::open_view()) {
    dashboard_ = new OverviewDashboard(*open_.view, open_.window.get());
    // A fixed size gives the bars real geometry, which the tests read through bar_rect.
    dashboard_->resize(720, 1400);
    dashboard_->show();
  }
  // No overview stands for one that is still being read. The default limit of 1024 MB is far above
  // the filled store's 3 MB, so a test that wants the store over its limit passes a smaller one.
  // Pending events are run before returning, so that layouts are settled when a test reads
  // positions and visibility.
  void show(const std::optional<retention::StorageOverview>& overview,
            std::uint32_t limit_mb = 1024) {
    core::settings::History history;
    history.storage_limit_mb = limit_mb;
    dashboard_->set_figures(overview, history);
    QApplication::processEvents();
  }
  // The enter event goes straight to the widget, so neither the real pointer nor the platform's
  // window system has a part in it.
  static void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(widget, &enter);
  }
  static void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
  }

  // Comes before dashboard_, which is built from this view and window.
  test_support::OpenView open_;
  OverviewDashboard* dashboard_ = nullptr;
};

TEST_F(DashboardTest, LoadsUntilTheFirstOverviewArrives) {
  show(std::nullopt);
  EXPECT_TRUE(dashboard_->loading());
  // isVisibleTo asks about the header's state relative to the dashboard, so the answer does not
  // depend on the window being on the screen.
  EXPECT_EQ(dashboard_->storage_header()->isVisibleTo(dashboard_), false);
  show(overview_empty_store());
  EXPECT_FALSE(dashboard_->loading());
}

TEST_F(DashboardTest, AnEmptyStoreShowsZerosAndEmptyStates) {
  show(overview_empty_store());
  // The average of no records over 30 days is 0.0, and without a first date the span is "--".
  const std::vector<std::pair<const char*, const char*>> tiles{{"0", "0 added today"},
                                                               {"0", "0.0 per day on average"},
                                                               {"0", "Copied or pasted again"},
                                                               {"--", "No records yet"}};
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(dashboard_->tile(i)->value(), QString::fromUtf8(tiles[i].first));
    EXPECT_EQ(dashboard_->tile(i)->hint(), QString::fromUtf8(tiles[i].second));
  }
  EXPECT_EQ(dashboard_->trend_chart()->empty_text(),
            QStringLiteral("No new records in the last 30 days"));
  // The chart keeps a column for each of the 30 days even when there is nothing to draw, and its
  // scale falls back to 1.
  EXPECT_EQ(dashboard_->trend_chart()->columns().size(), 30U);
  EXPECT_EQ(dashboard_->trend_chart()->scale(), 1U);
  for (OverviewListCard* card : {dashboard_->categories(), dashboard_->sources()}) {
    EXPECT_EQ(card->shown_rows(), 0U);
    EXPECT_TRUE(card->empty_state()->isVisibleTo(card));
    EXPECT_EQ(card->empty_state()->text(), QStringLiteral("No records yet"));
  }
  // An exact 0, without the floor of 0.02 that small bars get.
  for (OverviewCompactRow* mark : dashboard_->mark_rows()) EXPECT_EQ(mark->fraction(), 0.0F);
  EXPECT_TRUE(dashboard_->manage_groups()->isVisibleTo(dashboard_));
  EXPECT_EQ(dashboard_->storage_header()->subtitle(), QStringLiteral("0% used"));
  // A day without records has no bar but still its tooltip.
  TrendDayColumn* day = dashboard_->trend_chart()->columns().front();
  EXPECT_TRUE(day->bar_rect().isEmpty());
  EXPECT_EQ(day->accessibleDescription(), QStringLiteral("2025-06-01 · 0 records"));
}

TEST_F(DashboardTest, FiguresReachTheirBlocks) {
  // 3 MB in use against a limit of 2 MB: 150 percent, over the limit, with the marker shown.
  show(overview_filled_store(), 2);
  EXPECT_EQ(dashboard_->storage_header()->subtitle(), QStringLiteral("Over the limit (150%)"));
  EXPECT_TRUE(dashboard_->segment_bar()->marker()->isVisibleTo(dashboard_));
  EXPECT_EQ(dashboard_->limit_text()->text(), QStringLiteral("/ 2.0 MB limit"));
  EXPECT_EQ(dashboard_->tile(0)->hint(), QStringLiteral("0 added today"));
  // The sum of the trend, 4 + 1,234 + 2, and not the store's total of 20.
  EXPECT_EQ(dashboard_->tile(1)->value(), QStringLiteral("1,240"));
  EXPECT_EQ(dashboard_->tile(3)->value(), QStringLiteral("29 days"));
  EXPECT_EQ(dashboard_->trend_header()->subtitle(), QStringLiteral("Last 30 days"));
  // 1,234 lies above the tops 1,000 and 1,200, so the next one is taken.
  EXPECT_EQ(dashboard_->trend_chart()->scale(), 1500U);

  const auto& columns = dashboard_->trend_chart()->columns();
  EXPECT_EQ(columns[3]->accessibleDescription(), QStringLiteral("2025-06-04 · 1,234 records"));
  EXPECT_EQ(columns[4]->accessibleDescription(), QStringLiteral("2025-06-05 · 2 records"));
  // A small day is still 2 px high.
  EXPECT_GE(columns[4]->bar_rect().height(), 2.0);

  // Content types by count, largest first; the zero ones are left out.
  OverviewListCard* categories = dashboard_->categories();
  // An ASSERT, because rows 0 to 2 are read next.
  ASSERT_EQ(categories->shown_rows(), 3U);
  EXPECT_EQ(categories->row(0)->objectName(), QStringLiteral("overview-category-text"));
  EXPECT_EQ(categories->row(1)->objectName(), QStringLiteral("overview-category-image"));
  EXPECT_EQ(categories->row(2)->objectName(), QStringLiteral("overview-category-url"));
  EXPECT_EQ(categories->row(0)->main_part()->accessibleDescription(),
            QStringLiteral("12 records · 400 B · 60%"));

  OverviewListCard* sources = dashboard_->sources();
  ASSERT_EQ(sources->shown_rows(), 2U);
  EXPECT_EQ(sources->row(1)->main_part()->name(), QStringLiteral("Unknown source"));
  EXPECT_TRUE(sources->row(0)->main_part()->shows_fallback_icon());
  EXPECT_EQ(sources->footer()->text(), QStringLiteral("2 more apps with 3 records"));

  // Ungrouped is the total less the grouped records.
  EXPECT_EQ(dashboard_->mark_rows()[4]->label(), QStringLiteral("Ungrouped"));
  // The mark rows are measured against the store's total of 20 records.
  EXPECT_FLOAT_EQ(dashboard_->mark_rows()[4]->fraction(), 15.0F / 20.0F);
}

TEST_F(DashboardTest, TheCleanupButtonShowsOnlyUnderThePointer) {
  show(overview_filled_store());
  OverviewListCard* categories = dashboard_->categories();
  OverviewRow* text = categories->row(0);
  OverviewRow* links = categories->row(2);
  // Makes sure that the third row really is the links before its button is tested; links have the
  // fewest records and so come last.
  ASSERT_EQ(links->clear_button()->objectName(), QStringLiteral("storage-category-url"));

  // One row has something to delete and the other has nothing: the button must appear on both
  // alike. The opacity is read right after each event, so the change has to be immediate.
  for (OverviewRow* row : {text, links}) {
    SCOPED_TRACE(row->objectName().toStdString());
    EXPECT_EQ(row->trailing_opacity(), 0.0);
    hover(row);
    EXPECT_EQ(row->trailing_opacity(), 1.0);
    leave(row);
    EXPECT_EQ(row->trailing_opacity(), 0.0);
  }
  // Ten of the twelve text records may be deleted.
  EXPECT_TRUE(text->clear_button()->active());
  EXPECT_EQ(text->clear_button()->accessibleDescription(),
            QStringLiteral("Clean up these records"));
  // Only favourites and pinned records: nothing to clean up.
  EXPECT_FALSE(links->clear_button()->active());
  EXPECT_EQ(links->clear_button()->accessibleDescription(),
            QStringLiteral("All of these are favorites or pinned, nothing to clean up"));
}

TEST_F(DashboardTest, TooltipsShowThroughTheWindowsOverlay) {
  show(overview_filled_store());
  // Stands before the first hover, so the tooltip's delay is started and moved on by this clock
  // and the test never really waits.
  ui::TestIntegration clock;
  ui::Overlays* host = ui::window_overlays(open_.window.get());
  ASSERT_NE(host, nullptr);
  // Moves the clock by 600 ms and then runs the delays that have come due; advancing alone would
  // leave the tooltip waiting.
  const auto settle = [&] {
    clock.advance(std::chrono::milliseconds(600));
    ui::DelayScheduler::instance().run_due();
  };
  // An inactive button still has to explain itself, so its tooltip is the one tested.
  hover(dashboard_->categories()->row(2)->clear_button());
  settle();
  EXPECT_TRUE(host->tooltip_overlay().visible());
  EXPECT_EQ(host->tooltip_overlay().bubble()->text(),
            QStringLiteral("All of these are favorites or pinned, nothing to clean up"));
  // No leave event is sent in between: the new tooltip has to replace the text of the old one.
  hover(dashboard_->trend_chart()->columns()[1]);
  settle();
  EXPECT_EQ(host->tooltip_overlay().bubble()->text(), QStringLiteral("2025-06-02 · 4 records"));
}

TEST_F(DashboardTest, SixGroupsAreListedAndTheManageButtonGoesWithGroups) {
  // Eight groups hold 0 to 7 records, and only the second is marked as hidden.
  retention::StorageOverview overview = overview_filled_store();
  for (int i = 0; i < 8; ++i) {
    overview.groups.push_back(
        {"g" + std::to_string(i), "Group " + std::to_string(i), "i-lets-icons:folder", i == 1, i});
  }
  show(overview);
  int listed = 0;
  // Adds 1 for each row that is visible; rows that are not in use may exist but stay hidden.
  for (OverviewCompactRow* row : dashboard_->group_rows()) listed += row->isVisibleTo(dashboard_);
  EXPECT_EQ(listed, 6);
  EXPECT_TRUE(dashboard_->group_rows()[1]->hidden_mark());
  // Groups are measured against the largest one. That is the eighth with 7 records, which counts
  // although it is not listed.
  EXPECT_FLOAT_EQ(dashboard_->group_rows()[5]->fraction(), 5.0F / 7.0F);
  EXPECT_FALSE(dashboard_->manage_groups()->isVisibleTo(dashboard_));

  // Figures without groups on the same dashboard must bring the button back, so it cannot be
  // decided once and kept.
  show(overview_filled_store());
  EXPECT_TRUE(dashboard_->manage_groups()->isVisibleTo(dashboard_));
  EXPECT_EQ(dashboard_->manage_groups()->accessibleName(), QStringLiteral("Manage groups"));
}

}  // namespace
}  // namespace sv::app::preferences::view::overview
