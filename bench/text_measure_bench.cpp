// measure_text_wrapped on single lines of Latin and CJK text, 1 KB,
// 100 KB and 8 MB, at widths of 100 and 800 px; its cost should grow
// linearly with the text, and a line of megabytes is wrapped window by
// window in bounded memory. Run from a Release build:
//   build-release/bench/text_measure_bench

#include <string>

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "ui/text_measure.h"

namespace {

// The font system needs an application; the offscreen platform needs no
// display.
void ensure_application() {
  static int argc = 1;
  static char name[] = "text_measure_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() + unit.size() <= bytes) text += unit;
  return text;
}

const std::string kLatin = "Copy once, paste anywhere: the history keeps every text. ";
const std::string kCjk = "剪贴板历史记录保存每一次复制，随时搜索、预览并粘贴。";

void BM_MeasureWrapped(benchmark::State& state, const std::string& unit) {
  ensure_application();
  const std::string text = repeat_to(unit, static_cast<std::size_t>(state.range(0)));
  const auto width = static_cast<float>(state.range(1));
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto ranges = sv::ui::measure_text_wrapped(text, width, 14.0F);
    lines = ranges.size();
    benchmark::DoNotOptimize(ranges.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["lines"] = static_cast<double>(lines);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const int bytes : {1024, 100 * 1024, 8 * 1024 * 1024}) {
    for (const int width : {100, 800}) b->Args({bytes, width});
  }
  b->ArgNames({"bytes", "width"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_MeasureWrapped, latin, kLatin)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_MeasureWrapped, cjk, kCjk)->Apply(Sizes);

}  // namespace
