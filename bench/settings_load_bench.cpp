// Opening the settings store at start-up on large "settings.json" files: a
// long list with one bad item (read value by value), and large files that
// read strictly, below and above the size limit of state files.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "core/settings/store.h"
#include "testing/temp_dir.h"

namespace {

using namespace sv::core::settings;

// {"shortcuts": {"pauseAppIds": [...]}} with `entries` application ids, the
// one at `bad` (when inside the list) a number instead of a text.
std::string pause_list_file(std::size_t entries, std::size_t bad) {
  std::string text = R"({"shortcuts": {"pauseAppIds": [)";
  text.reserve(entries * 16 + 64);
  for (std::size_t i = 0; i < entries; ++i) {
    if (i > 0) text += ',';
    text += i == bad ? std::string("5") : fmt::format("\"app-{:07}.exe\"", i);
  }
  text += "]}}";
  return text;
}

void open_store(benchmark::State& state, const std::string& text) {
  sv::testing::TempDir dir;
  sv::testing::write_file(dir / kSettingsFileName, text);
  for (auto _ : state) {
    auto store = settings_store_open_at(dir.path(), "en-US");
    if (!store) state.SkipWithError(store.error().full().c_str());
    benchmark::DoNotOptimize(store);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_OpenWithOneBadItemInALongList(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  open_store(state, pause_list_file(entries, entries / 2));
}
BENCHMARK(BM_OpenWithOneBadItemInALongList)
    ->Arg(30'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);

void BM_OpenAValidFile(benchmark::State& state) {
  // 400,000 ids are 7.2 MB, just under the size limit of state files; 3.1
  // million are 56 MB, over it.
  const auto entries = static_cast<std::size_t>(state.range(0));
  open_store(state, pause_list_file(entries, entries));
}
BENCHMARK(BM_OpenAValidFile)->Arg(400'000)->Arg(3'100'000)->Unit(benchmark::kMillisecond);

}  // namespace
