// The clipboard list on the offscreen platform: one frame (the frame update,
// the layout of the rows in view and their painting) at 10,000 and
// 1,000,000 rows, whose cost must not depend on the row count; a frame of a
// scroll down and up, with the rows that scroll into view painted; and the merge
// of a 30-row page into a list holding 181 rows, with and without a splice
// of the row count. Build in Release.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <QApplication>

#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/source/synthetic.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

void ensure_application() {
  static int argc = 1;
  static char name[] = "list_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
}

std::shared_ptr<FixtureSource> synthetic_source(std::uint64_t rows) {
  FixtureContent content;
  content.records.reserve(rows);
  for (std::uint64_t n = 0; n < rows; ++n) {
    content.records.push_back(std::make_shared<const ListItem>(synthetic_item({}, n, 3, false)));
  }
  return std::make_shared<FixtureSource>(std::move(content), std::filesystem::path());
}

std::unique_ptr<ClipboardList> loaded_list(const SourceHandle& source) {
  auto list = std::make_unique<ClipboardList>(source);
  list->resize(420, 640);
  testing::process_events_until([&] { return list->model().loaded; }, 60000);
  return list;
}

void BM_ListFrame(benchmark::State& state) {
  ensure_application();
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  auto list = loaded_list(synthetic_source(rows));
  auto stats = std::make_shared<FrameStats>();
  list->set_frame_stats(stats);
  // Somewhere in the middle, every page in view cached.
  list->list_state().scroll_to(rows / 2, 0);
  (void)list->grab();
  testing::process_events_until([&] { return list->model().pending.empty(); }, 60000);
  std::uint64_t span = 0;
  for (auto _ : state) {
    QPixmap frame = list->grab();
    benchmark::DoNotOptimize(frame);
    span += stats->span_us;
  }
  state.counters["span_us"] =
      benchmark::Counter(static_cast<double>(span) / static_cast<double>(state.iterations()));
  state.counters["rows_painted"] = static_cast<double>(stats->rows);
}
BENCHMARK(BM_ListFrame)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// A frame while the list scrolls at 6000 px/s (100 px a frame at 60 Hz)
// and at -3000 px/s: the rows that scroll into view are laid out and
// painted, the keyboard's highlight follows the top row, the rest of the
// picture moves. span_us is the frame itself.
void BM_ListScrollFrame(benchmark::State& state) {
  ensure_application();
  constexpr std::uint64_t kRows = 10'000;
  auto list = loaded_list(synthetic_source(kRows));
  // Shown, so that the idle time after a frame paints the next one ahead
  // (counted in the time of an iteration, not in its span).
  list->show();
  auto stats = std::make_shared<FrameStats>();
  list->set_frame_stats(stats);
  list->list_state().scroll_to(kRows / 2, 0);
  QPixmap frame(list->viewport()->size());
  list->viewport()->render(&frame);
  std::uint64_t span = 0;
  float step = static_cast<float>(state.range(0));
  for (auto _ : state) {
    // Pages load while the frames go by, as in the running panel.
    QCoreApplication::processEvents();
    const auto top = list->list_state().scroll_top().row;
    if (top > kRows - 200 || top < 200) step = -step;
    list->list_state().scroll_by(step);
    list->viewport()->render(&frame);
    span += stats->span_us;
  }
  state.counters["span_us"] =
      benchmark::Counter(static_cast<double>(span) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ListScrollFrame)->Arg(100)->Arg(-50)->Unit(benchmark::kMicrosecond);

// The model trims itself to the 90 rows on each side of the visible centre
// once 181 rows are cached, so it holds 181 rows exactly when they are rows
// 0..180 around a centre at row 90: the list is scrolled until the frame
// reports that centre, then the pages 30..180 and row 180 are merged in.
void BM_ListMergePage(benchmark::State& state) {
  ensure_application();
  auto source = synthetic_source(1000);
  auto list = loaded_list(source);
  std::size_t top = 85;
  for (int attempt = 0; attempt < 20; ++attempt) {
    list->list_state().scroll_to(top, 0);
    list->run_frame();
    const RowRange visible = list->model().visible;
    const std::uint64_t last = std::max(visible.start, visible.end - 1);
    const std::uint64_t centre = (visible.start + last) / 2;
    if (centre == 90) break;
    top = centre < 90 ? top + (90 - centre) : top - (centre - 90);
  }
  auto merge = [&](std::uint64_t start, std::uint64_t end) {
    auto page = source->list_page(ListQuery{{}, start, end - start}).wait();
    list->list_apply_page({start, end, list->model().generation, false}, std::move(*page));
  };
  for (std::uint64_t start = 30; start < 180; start += 30) merge(start, start + 30);
  merge(180, 181);
  if (list->model().rows.size() != 181) {
    state.SkipWithError("the list does not hold 181 rows");
    return;
  }
  auto page = source->list_page(ListQuery{{}, 90, 30}).wait();
  ItemPage grown = *page;
  grown.total += 1;  // every other merge also splices a row in or out
  bool toggle = false;
  for (auto _ : state) {
    toggle = !toggle;
    list->list_apply_page({90, 120, list->model().generation, false}, toggle ? grown : *page);
  }
  state.counters["cached_rows"] = static_cast<double>(list->model().rows.size());
}
BENCHMARK(BM_ListMergePage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sv::app::clipboard
