#pragma once

// The list bench ("--selftest-list-bench"): a scripted benchmark of the
// clipboard list inside the running application. Over a fixed timeline it
// scrolls at set speeds, leaves the visible panel idle, hides and re-shows
// it, jumps to rows not loaded yet, drags the scrollbar, moves the keyboard
// focus and inserts, removes and grows rows around the viewport while the
// list's frame hook records every frame and checks that rows which should
// stay put do not move. At the end five gates are evaluated, "frames.csv",
// "events.log" and "summary.txt" are written and the process ends: exit
// code 3 when a gate failed, a normal quit otherwise.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/clipboard/source/fixture_store.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/source/synthetic.h"
#include "core/error.h"

namespace sv::app::selftest {

inline constexpr std::uint64_t kBenchDefaultRows = 10000;
inline constexpr int kBenchGateExitCode = 3;

struct BenchStep {
  enum class Kind : std::uint8_t {
    Show,
    Hide,
    Drive,
    Idle,
    IdleMeasure,
    JumpFar,
    Goto,
    InsertDeferred,
    RemoveAbove,
    RemoveVisible,
    RemoveScrollTop,
    GrowAbove,
    GrowScrollTop,
    JumpCold,
    JumpColdAfter,
    ReuseScrollTop,
    ReuseScrollTopAfter,
    ScrollbarReport,
    Widen,
    WidenAfter,
    Drag,
    DragRelease,
    Arrow,
    WheelToTop,
    InsertAtTop,
    TopReport,
    Finish,
  };
  Kind kind = Kind::Finish;
  std::string phase;      // Drive
  float speed = 0;        // Drive: px per second, positive scrolls down
  float seconds = 0;      // Drive, IdleMeasure
  std::uint64_t row = 0;  // Goto
  float offset = 0;       // Goto: px within the row
  float fraction = 0;     // Drag: 0 to 1
};

// "Drive { phase: down, speed: 6000, seconds: 5 }", "Hide".
[[nodiscard]] std::string bench_step_debug(const BenchStep& step);

struct BenchEntry {
  float at = 0;  // seconds from the driver's start
  BenchStep step;
};
// The 58 entries of the bench, in time order.
[[nodiscard]] std::vector<BenchEntry> list_bench_script();

// NaN for an empty list.
[[nodiscard]] double bench_mean(std::span<const double> values);
// The sorted element at (n - 1) * p / 100 rounded; NaN for an empty list.
[[nodiscard]] double bench_percentile(std::span<const double> values, double p);

// The options of the bench on the command line (the program path first):
// the number after the last "--selftest-rows" that parses (10000 without
// one) and the folder after "--selftest-out".
[[nodiscard]] std::uint64_t bench_row_count(std::span<const std::string> arguments);
[[nodiscard]] std::optional<std::filesystem::path> bench_out_dir(
    std::span<const std::string> arguments);

// What the steps measured beside the list's recorder.
struct BenchMeasures {
  std::optional<double> idle_fps;
  std::vector<std::pair<float, double>> drags;  // fraction, error in percent
  std::vector<std::pair<std::string, bool>> top_reports;
  std::optional<std::pair<float, float>> width_change;  // content height before, after
  std::uint64_t rows = 0;
  std::uint64_t cached_rows = 0;
  clipboard::CacheStats images;
};

struct BenchSummary {
  std::vector<std::string> lines;
  bool failed = false;
};
// The summary lines with their five GATE lines.
[[nodiscard]] BenchSummary bench_summary(const clipboard::ListBench& recorder,
                                         const BenchMeasures& measures);

// Writes "frames.csv", "events.log" and "summary.txt" into `folder`
// (created with its parents), each as its lines joined by "\n".
[[nodiscard]] Result<void> write_bench_files(const std::filesystem::path& folder,
                                             const clipboard::ListBench& recorder,
                                             std::span<const std::string> summary);

// The synthetic rows of a bench of `rows` items: items 0 and 1 pinned.
[[nodiscard]] clipboard::FixtureContent bench_fixture(const clipboard::SyntheticAssets& assets,
                                                      std::uint64_t rows);

struct ListBenchSetup {
  std::shared_ptr<clipboard::SharedFixtureStore> store;
  clipboard::SyntheticAssets assets;
  std::uint64_t rows = kBenchDefaultRows;
  std::filesystem::path out_dir;
  // The orderly quit of the application, and the immediate end of the
  // process with an exit code.
  std::function<void()> quit;
  std::function<void(int)> exit_now;
};

// Hands the list its recorder and starts the driver on the UI thread; the
// last step ends the process. `window` is the panel window.
void start_list_bench(QWidget* window, clipboard::ClipboardList* list, ListBenchSetup setup);

}  // namespace sv::app::selftest
