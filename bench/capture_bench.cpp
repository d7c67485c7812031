// Storing one small copy in a running core, as the watcher's persist task
// does, while the history holds a large text (0, or 50 MB), and the same
// with the panel's reload of its first page that each stored copy causes.
//
//   build-release/bench/capture_bench --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/clipboard/ingest.h"
#include "core/ops/items.h"
#include "core/root/capture.h"
#include "core/root/events.h"
#include "core/root/memory_host_services.h"
#include "core/root/root_test_support.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"
#include "bench/must.h"

namespace {

using namespace sv::core;

using sv::bench::must;

// Words separated by blanks, `bytes` long.
std::string large_text(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (std::size_t word = 0; text.size() < bytes; ++word) {
    text += "word";
    // The modulo keeps the vocabulary to 9973 distinct words, repeated however long the text gets.
    text += std::to_string(word % 9973);
    text += ' ';
  }
  // The loop can end a few bytes over, so this cuts to the exact length, possibly in mid-word.
  text.resize(bytes);
  return text;
}

struct Core {
  explicit Core(std::size_t large_bytes) : runtime(must(runtime::start_core_runtime(), "runtime")) {
    // Started in the body rather than the initializer list, because handle() needs the runtime and
    // the paths need the folder.
    root = must(sv::testing::block_on(
                    handle(), root::root_start(handle(), root::test_support::test_paths(dir.path()),
                                               {}, std::make_shared<root::EventRecorder>())),
                "core start");
    root::install_host_services(*root, std::make_shared<root::MemoryHostServices>());
    if (large_bytes > 0) store(large_text(large_bytes));
  }
  // Waits for the shutdown before any member is destroyed, while the runtime that runs it still
  // exists.
  ~Core() { (void)sv::testing::block_on(handle(), root::root_shutdown(root)); }
  runtime::RuntimeHandle handle() const { return runtime->handle(); }

  void store(std::string text) {
    auto record = clipboard::plain_text_record(text);
    must(sv::testing::block_on(handle(),
                               root::persist_captured_item(root, std::move(*record), std::nullopt)),
         "persist");
  }
  void list_first_page() {
    db::ItemQuery query;
    query.limit = 30;
    must(sv::testing::block_on(handle(), ops::root_list_items_task(root, std::move(query))),
         "list");
  }

  // Order matters: members are destroyed in reverse, so the root pointer is released first, then
  // the folder, and the runtime goes last.
  std::unique_ptr<runtime::Runtime> runtime;
  sv::testing::TempDir dir;
  std::shared_ptr<root::CoreRoot> root;
};

void BM_StoreSmallCopy(benchmark::State& state) {
  // The shift turns the argument into bytes: 50 becomes 52,428,800, and 0 stays 0, which stores no
  // large text. This setup runs before the timed loop.
  Core core(static_cast<std::size_t>(state.range(0)) << 20);
  const bool reload = state.range(1) != 0;
  std::size_t copy = 0;
  for (auto _ : state) {
    // The counter makes each text differ from the ones before it in this run.
    core.store("small copy " + std::to_string(++copy));
    if (reload) core.list_first_page();
  }
}
// Real time is reported because the benchmark thread waits in block_on, and its own CPU time could
// leave out work done elsewhere.
BENCHMARK(BM_StoreSmallCopy)
    ->ArgNames({"large_mb", "reload"})
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({0, 1})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
