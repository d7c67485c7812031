// Strict reading and writing of JSON documents of the size of a settings file.
#include <benchmark/benchmark.h>

#include "core/json/record.h"

namespace {

using namespace sv::core::json;

// Each member is an object of a boolean, a string and a three-number array, so parsing and
// printing both meet nested values; `members` 10 gives key0 to key9.
std::string sample_document(int members) {
  Document d = Document::object();
  for (int i = 0; i < members; ++i) {
    d[fmt::format("key{}", i)] = {
        {"enabled", i % 2 == 0}, {"name", fmt::format("entry {}", i)}, {"values", {1, 2, 3}}};
  }
  return pretty_text(d);
}

void BM_ParseText(benchmark::State& state) {
  const std::string text = sample_document(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_text(text));
  // Bytes over all iterations, from which the library derives the throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseText)->Arg(10)->Arg(1000);

void BM_PrettyText(benchmark::State& state) {
  // Built once before timing, so the loop measures printing without parsing or building the
  // document.
  const Document d = *parse_document(sample_document(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(pretty_text(d));
}
BENCHMARK(BM_PrettyText)->Arg(10)->Arg(1000);

}  // namespace
