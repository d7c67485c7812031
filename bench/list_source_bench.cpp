// Pages of the in-memory list source over synthetic records, the way the
// list bench scrolls through them: the default list slices the records, a
// search tests every one.

#include <benchmark/benchmark.h>

#include "app/clipboard/source/fixture_store.h"
#include "app/clipboard/source/synthetic.h"

namespace {

using namespace sv::app::clipboard;

FixtureStore synthetic_store(std::uint64_t rows) {
  FixtureContent content;
  content.records.reserve(rows);
  for (std::uint64_t n = 0; n < rows; ++n) {
    content.records.push_back(std::make_shared<const ListItem>(synthetic_item({}, n, 3, false)));
  }
  return FixtureStore(std::move(content));
}

void BM_FixturePageDefaultFilter(benchmark::State& state) {
  const FixtureStore store = synthetic_store(static_cast<std::uint64_t>(state.range(0)));
  ListQuery query;
  query.limit = 30;
  for (auto _ : state) {
    query.offset = (query.offset + 30) % static_cast<std::uint64_t>(state.range(0));
    benchmark::DoNotOptimize(store.query(query));
  }
}
BENCHMARK(BM_FixturePageDefaultFilter)->Arg(10000);

void BM_FixturePageSearch(benchmark::State& state) {
  const FixtureStore store = synthetic_store(static_cast<std::uint64_t>(state.range(0)));
  ListQuery query;
  query.limit = 30;
  query.filter.keyword = "release";
  for (auto _ : state) benchmark::DoNotOptimize(store.query(query));
}
BENCHMARK(BM_FixturePageSearch)->Arg(10000);

void BM_SyntheticItem(benchmark::State& state) {
  std::uint64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(synthetic_item({}, n++, 3, false));
}
BENCHMARK(BM_SyntheticItem);

}  // namespace
