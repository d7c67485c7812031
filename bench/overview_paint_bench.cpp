// The overview dashboard on the offscreen platform: a fresh storage overview
// set into a shown dashboard (9 content types, 6 source apps, 8 groups, 30
// days) and the whole dashboard painted, layout included, as the window
// does after each reload of the figures. Build in Release.
//
//   build-release/bench/overview_paint_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>
#include <string>

#include "app/preferences/view/overview/dashboard.h"
#include "app/preferences/view/preferences_view.h"
#include "ui/overlay.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::overview {
namespace {

namespace retention = core::retention;

// The application keeps referring to argc and argv, so they are static and outlive this call.
// Later calls find the static pointer set and create nothing.
void ensure_overview_application() {
  static int argc = 1;
  static char name[] = "overview_paint_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Qt picks its platform while the application is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    ui::install_theme(false);
    return created;
  }();
  (void)app;
}

// A full overview whose counts move with `round`, so no figure repeats.
retention::StorageOverview bench_overview(std::int64_t round) {
  // In round 0 the four parts below, 300, 350, 20 and 30 million bytes, add up to these 700
  // million; each later round adds 4096 bytes to the total alone.
  retention::StorageOverview overview;
  overview.usage.used_bytes = 700'000'000 + static_cast<std::uint64_t>(round) * 4096;
  overview.database_in_use_bytes = 300'000'000;
  overview.images_bytes = 350'000'000;
  overview.icons_bytes = 20'000'000;
  overview.other_bytes = 30'000'000;
  overview.reclaimable_files = 12;
  overview.reclaimable_bytes = 3'000'000;
  overview.totals.total_items = 100'000 + round;
  overview.totals.favorite_items = 1'200;
  overview.totals.pinned_items = 40;
  overview.totals.noted_items = 300;
  overview.totals.sensitive_items = 25;
  overview.totals.grouped_items = 9'000;
  overview.totals.reuses = 48'000 + round;
  overview.totals.first_local_date = retention::LocalDate{2024, 1, 5};
  for (std::uint8_t i = 0; i < 9; ++i) {
    overview.categories[i] = {i, 1'000 * (i + 1) + round, 5'000'000, 900 * (i + 1)};
  }
  // Counts fall from 10,000 to 5,000 plus the round, so the sources are already in descending
  // order.
  for (int i = 0; i < 6; ++i) {
    overview.sources.push_back({{"/usr/bin/app" + std::to_string(i)},
                                "Application " + std::to_string(i),
                                std::nullopt,
                                10'000 - i * 1'000 + round,
                                1'000'000,
                                9'000 - i * 1'000,
                                {}});
  }
  overview.other_source_apps = 4;
  overview.other_source_items = 2'000;
  // The remainder keeps each day's count within 0 to 399 and makes the curve jagged: in round 0,
  // day index 10 gives 370 and index 11 gives 407 % 400 = 7.
  for (unsigned day = 0; day < 30; ++day) {
    overview.trend.push_back(
        {2025, 6, day + 1, static_cast<std::int64_t>((day * 37 + round) % 400)});
  }
  for (int i = 0; i < 8; ++i) {
    overview.groups.push_back({"g" + std::to_string(i), "Group " + std::to_string(i),
                               "i-lets-icons:folder", i == 2, 100 * i + round});
  }
  return overview;
}

void BM_OverviewSetAndPaint(benchmark::State& state) {
  ensure_overview_application();
  auto window = std::make_unique<QWidget>();
  window->resize(760, 1500);
  ui::Overlays::install(window.get());
  // The dashboard needs a Preferences object to refer to, but only the dashboard is to be painted,
  // so this one is hidden. The window is passed to both as parent and is the only one held by a
  // smart pointer.
  auto* view = new Preferences({}, window.get());
  view->hide();
  auto* dashboard = new OverviewDashboard(*view, window.get());
  dashboard->setGeometry(0, 0, 740, 1500);
  window->show();
  core::settings::History history;
  // A first set of figures and one pass of the event loop get the initial show and layout done
  // before timing starts.
  dashboard->set_figures(bench_overview(0), history);
  QCoreApplication::processEvents();
  // Allocated once at the dashboard's size and painted over in each iteration, so the allocation
  // stays out of the measurement.
  QImage target(dashboard->size(), QImage::Format_ARGB32_Premultiplied);
  // Round 0 is already on display, so starting at 1 gives even the first timed iteration new
  // figures.
  std::int64_t round = 1;
  for (auto _ : state) {
    dashboard->set_figures(bench_overview(round++), history);
    // The layout the new figures ask for, then one paint of everything.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter painter(&target);
    dashboard->render(&painter);
    // Painting has to be finished before the pixels are read; constBits then gives access to them
    // without the deep copy that a detach could cause.
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_OverviewSetAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sv::app::preferences::view::overview
