// From the panel's Show command to its first painted frame, with 1,000 and
// 100,000 stored items: the command channel and loop, the native panel's
// show (placement over the monitors included) and the panel view's reaction
// to being shown, up to the end of the first paint of the window. The window
// layer is Qt's own on the offscreen platform. Build in Release. A counter
// for each part of the show path ("placement_ms", "group_bar_ms",
// "list_rows_ms", ...) gives its mean milliseconds, as the show trace
// measures them.
//
// And a search: from the moment the search field's delay ends (the text
// reaches the lists) to the end of the list's paint of the results, at
// 10,000 and 100,000 items, for 1- and 4-character searches. `paints`
// counts the list's frames from then until the results and their count
// settled: one when the list is replaced once, without an empty list first.
// The search runs on the in-memory fixture and on the real core: a
// CoreSource over an item database seeded with the texts of the synthetic
// records (seeding 100,000 items takes a few seconds).

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/clipboard/source/core_source.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/view/header.h"
#include "app/commands/panel_commands.h"
#include "app/clipboard/view/panel_view.h"
#include "app/clipboard/view/panel_window.h"
#include "app/commands/show_trace.h"
#include "app/clipboard/source/synthetic.h"
#include "core/db/statement.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/root/startup.h"
#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

void ensure_application() {
  static int argc = 1;
  static char name[] = "panel_show_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    ui::install_theme(false);
    return created;
  }();
  (void)app;
}

// The window layer of a desktop without one of its own: Qt's.
class QtOps final : public panel::PanelNativeOps {
 public:
  explicit QtOps(PanelRoot& root) : root_(root) {}
  std::uint64_t handle() override { return 1; }
  Result<void> install(const os::PanelMinimum&) override { return {}; }
  void set_minimum(const os::PanelMinimum&) override {}
  bool visible() override { return root_.isVisible(); }
  void show_no_activate() override { root_.show(); }
  void hide_release_capture() override { root_.hide(); }
  Result<os::Rect> window_rect() override {
    const QRect g = root_.geometry();
    return os::Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  Result<os::Rect> client_rect() override { return window_rect(); }
  std::uint32_t window_dpi() override { return 96; }
  Result<std::pair<std::int32_t, std::int32_t>> cursor() override {
    return std::pair{std::int32_t{200}, std::int32_t{100}};
  }
  std::vector<os::MonitorInfo> monitors() override {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    const os::Rect r{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    return {{r, r, r.width() / 2, r.height() / 2, 96}};
  }
  Result<os::Rect> place(const os::Rect& client, std::uint32_t) override {
    root_.setGeometry(client.left, client.top, client.width(), client.height());
    return client;
  }
  Result<void> raise() override { return {}; }
  void set_no_activate(bool) override {}
  bool no_activate() override { return true; }
  std::uint64_t foreground() override { return 2; }
  bool set_foreground_confirmed(std::uint64_t) override { return true; }
  bool is_window(std::uint64_t) override { return true; }
  bool marked_alt_tap() override { return true; }
  Result<void> prepare_first_frame(std::function<void(std::int64_t)> frame) override {
    root_.on_next_frame(std::move(frame));
    return {};
  }
  void pointer_left() override {}
  void set_transparent(bool) override {}

 private:
  PanelRoot& root_;
};

std::shared_ptr<FixtureSource> synthetic_source(std::uint64_t rows) {
  FixtureContent content;
  content.records.reserve(rows);
  for (std::uint64_t n = 0; n < rows; ++n) {
    content.records.push_back(std::make_shared<const ListItem>(synthetic_item({}, n, 3, false)));
  }
  return std::make_shared<FixtureSource>(std::move(content), std::filesystem::path());
}

// Adds the parts of one show to the sums, by name ("group bar" counts as
// "group_bar").
void add_show_parts(std::vector<std::pair<std::string, double>>& sums,
                    const std::vector<ShowTracePart>& parts) {
  for (const ShowTracePart& part : parts) {
    std::string name = part.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    auto it =
        std::find_if(sums.begin(), sums.end(), [&](const auto& sum) { return sum.first == name; });
    if (it == sums.end()) it = sums.insert(sums.end(), {name, 0.0});
    it->second += part.ms;
  }
}

void BM_PanelShowToFirstFrame(benchmark::State& state) {
  ensure_application();
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  panel::PanelEvents events;
  PanelRoot root;
  auto* view = new ClipboardPanel(synthetic_source(rows), nullptr, &events);
  root.set_content(view);
  QtOps ops(root);
  panel::NativePanel native({.ops = &ops, .events = &events}, 1.0, false);
  auto [sender, receiver] = panel::PanelCommandChannel::create();
  panel::PanelCommandLoop loop(std::move(receiver), native);
  testing::process_events_until([&] { return view->list()->model().loaded; }, 60000);

  double total_ms = 0;
  // Each part of the show path over all iterations, in the path's order.
  std::vector<std::pair<std::string, double>> parts;
  for (auto _ : state) {
    bool painted = false;
    // The frame callback fires inside the paint of the window; the paint
    // of the list below it ends in the same pass.
    root.on_next_frame([&](std::int64_t) { painted = true; });
    const auto started = std::chrono::steady_clock::now();
    sender.send(
        panel::command::Show{panel::PanelTrigger::with_instant_now(panel::TriggerSource::Hotkey)});
    while (!painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
    const auto frame = std::chrono::steady_clock::now();
    total_ms += std::chrono::duration<double, std::milli>(frame - started).count();
    state.PauseTiming();
    add_show_parts(parts, show_trace().last());
    sender.send(
        panel::command::Hide{panel::PanelTrigger::with_instant_now(panel::TriggerSource::Hotkey)});
    testing::process_events_until([&] { return !root.isVisible(); });
    testing::process_events_until([&] { return view->list()->model().loaded; }, 60000);
    state.ResumeTiming();
  }
  state.counters["show_to_frame_ms"] = total_ms / static_cast<double>(state.iterations());
  for (const auto& [name, ms] : parts) {
    state.counters[name + "_ms"] = ms / static_cast<double>(state.iterations());
  }
}
BENCHMARK(BM_PanelShowToFirstFrame)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// From the end of the search field's delay to the paint of the results.
// "e" is in nearly every synthetic record, "exam" in their links and mail
// addresses.
void measure_search(benchmark::State& state, const std::shared_ptr<ClipboardSource>& source,
                    std::int64_t letters) {
  const QString needle = letters == 1 ? QStringLiteral("e") : QStringLiteral("exam");
  panel::PanelEvents events;
  PanelRoot root;
  auto* view = new ClipboardPanel(source, nullptr, &events);
  root.set_content(view);
  QtOps ops(root);
  panel::NativePanel native({.ops = &ops, .events = &events}, 1.0, false);
  auto [sender, receiver] = panel::PanelCommandChannel::create();
  panel::PanelCommandLoop loop(std::move(receiver), native);
  sender.send(
      panel::command::Show{panel::PanelTrigger::with_instant_now(panel::TriggerSource::Hotkey)});
  ClipboardList* list = view->list();
  testing::process_events_until([&] { return root.isVisible() && list->model().loaded; }, 60000);

  std::optional<std::chrono::steady_clock::time_point> searched;
  std::optional<std::chrono::steady_clock::time_point> painted;
  int paints = 0;
  QObject::connect(view->header(), &Header::searchChanged, list, [&] {
    searched = std::chrono::steady_clock::now();
    paints = 0;
  });
  QObject::connect(list, &ClipboardList::frame_painted, list, [&] {
    if (!searched) return;
    ++paints;
    if (!painted && list->model().loaded) painted = std::chrono::steady_clock::now();
  });
  const auto settled = [&] {
    return painted && list->model().loaded && !list->counting() && !list->frame_timer_active();
  };
  double total_ms = 0;
  double total_paints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    searched.reset();
    painted.reset();
    view->header()->header_set_search_text(needle);
    testing::process_events_until([&] { return searched.has_value(); }, 60000);
    state.ResumeTiming();
    testing::process_events_until(settled, 60000);
    // A second paint of the list would come within a few frames.
    testing::process_events_until([] { return false; }, 50);
    total_ms += std::chrono::duration<double, std::milli>(*painted - *searched).count();
    total_paints += paints;
    state.PauseTiming();
    searched.reset();
    painted.reset();
    view->header()->header_set_search_text(QString());
    testing::process_events_until([&] { return searched.has_value(); }, 60000);
    testing::process_events_until(settled, 60000);
    searched.reset();
    state.ResumeTiming();
  }
  state.counters["search_to_paint_ms"] = total_ms / static_cast<double>(state.iterations());
  state.counters["paints"] = total_paints / static_cast<double>(state.iterations());
}

// The searches of both benchmarks: 10,000 and 100,000 items, 1 and 4 letters.
void search_cases(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t items : {10'000, 100'000}) {
    for (const std::int64_t letters : {1, 4}) bench->Args({items, letters});
  }
  bench->Unit(benchmark::kMillisecond);
}

void BM_PanelSearchToResults(benchmark::State& state) {
  ensure_application();
  measure_search(state, synthetic_source(static_cast<std::uint64_t>(state.range(0))),
                 state.range(1));
}
BENCHMARK(BM_PanelSearchToResults)->Apply(search_cases);

// A running core over an item database of `rows` text items, the texts of
// the synthetic records; made once per size and kept until the process ends.
struct SeededCore {
  sv::testing::TempDir temp;
  std::unique_ptr<core::runtime::Runtime> runtime;
  std::shared_ptr<core::root::CoreRoot> root;

  explicit SeededCore(std::uint64_t rows) {
    core::paths::HostLocations host;
    host.local_app_data = temp.path();
    const auto paths = *core::paths::resolve_app_paths("com.example.panel-bench", false, host);
    runtime = std::move(*core::runtime::start_core_runtime());
    auto started = sv::testing::block_on(
        runtime->handle(), core::root::root_start(runtime->handle(), paths, {}, nullptr));
    if (!started) throw std::runtime_error(started.error().full());
    root = std::move(*started);
    // No clean-up runs against the seeding.
    if (auto abort = root->cleanup_worker_slot.take()) (*abort)();
    SQLite::Database db(core::paths::db_file_path(paths)->string(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 5000");
    // Writing from the start, so that the core's own writes make it wait
    // instead of failing the seeding.
    SQLite::Transaction batch(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement insert(
        db,
        "INSERT INTO clipboard_items (id, kind, content, content_hash, search_text, summary, size,"
        " platform, created_at, updated_at, last_used_at) VALUES (?, 'text', ?, ?, ?, ?, ?,"
        " 'linux', ?, ?, ?)");
    const core::time::UtcTime now = core::time::now_utc();
    for (std::uint64_t n = 0; n < rows; ++n) {
      const ListItem item = synthetic_item({}, n, 0, false);
      std::string text = item.content.str();
      if (text.empty() && item.summary) text = item.summary->str();
      if (text.empty()) text = fmt::format("record {}", n);
      const std::string at =
          core::db::item_time_text(now - std::chrono::seconds(static_cast<std::int64_t>(n)));
      insert.reset();
      insert.bind(1, fmt::format("item-{:07}", n));
      insert.bind(2, text);
      insert.bind(3, fmt::format("{:016x}", n));
      insert.bind(4, text);
      insert.bind(5, text.substr(0, 256));
      insert.bind(6, static_cast<std::int64_t>(text.size()));
      insert.bind(7, at);
      insert.bind(8, at);
      insert.bind(9, at);
      insert.exec();
    }
    batch.commit();
  }
};

SeededCore& seeded_core(std::uint64_t rows) {
  static std::map<std::uint64_t, std::unique_ptr<SeededCore>> cores;
  auto& made = cores[rows];
  if (!made) made = std::make_unique<SeededCore>(rows);
  return *made;
}

// The same search on the real core: the panel over a CoreSource, whose
// pages and counts are queries of the item database.
void BM_PanelSearchToResultsOnCore(benchmark::State& state) {
  ensure_application();
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  SeededCore& seeded = seeded_core(rows);
  measure_search(state, std::make_shared<CoreSource>(seeded.root), state.range(1));
}
BENCHMARK(BM_PanelSearchToResultsOnCore)->Apply(search_cases);

}  // namespace
}  // namespace sv::app::clipboard
