// preview_geometry, the sizing and placing of one hover preview, for a text
// of 2,000 words shown as word chips and for a 100 KB text shown as plain
// lines: both measure the whole text once, the words each chip besides. A
// preview is sized once per load, so each should stay well within a frame
// (16 ms). Run from a Release build:
//   build-release/bench/preview_geometry_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "app/viewers/preview_geometry.h"

namespace {

using sv::app::clipboard::LoadedPreview;
using sv::app::viewers::PreviewGeometryInput;

// The font system needs an application; the offscreen platform needs no
// display.
void ensure_application() {
  static int argc = 1;
  static char name[] = "preview_geometry_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// A panel of 400 × 600 on a 1920 × 1080 monitor, a card in it.
PreviewGeometryInput input_for(const LoadedPreview& preview) {
  PreviewGeometryInput input;
  input.item_id = preview.content.id;
  input.card = QRectF(8, 100, 384, 60);
  input.panel.handle = 1;
  input.panel.client = sv::os::Rect{700, 200, 1100, 800};
  input.panel.monitors = {{.monitor = {0, 0, 1920, 1080}, .work = {0, 0, 1920, 1040}, .dpi = 96}};
  input.content = &preview.content;
  input.layout = &preview.layout;
  return input;
}

// 2,000 words of 3 to 10 letters, a line feed after every twentieth.
LoadedPreview many_words() {
  LoadedPreview preview;
  preview.content.id = "words";
  std::string text;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const auto start = static_cast<std::uint32_t>(text.size());
    text += std::string(3 + i % 8, static_cast<char>('a' + i % 26));
    preview.content.words.push_back({start, static_cast<std::uint32_t>(text.size())});
    text += i % 20 == 19 ? '\n' : ' ';
  }
  preview.content.text = std::move(text);
  preview.layout = sv::core::presenter::LinesView{64};
  return preview;
}

// 100 KB of sentences on lines of about 300 bytes.
LoadedPreview long_text() {
  LoadedPreview preview;
  preview.content.id = "text";
  const std::string sentence = "Copy once, paste anywhere: the history keeps every text. ";
  std::string text;
  while (text.size() < 100 * 1024) {
    text += sentence;
    if (text.size() % 300 < sentence.size()) text += '\n';
  }
  preview.content.text = std::move(text);
  preview.layout = sv::core::presenter::LinesView{64};
  return preview;
}

void BM_PreviewGeometry(benchmark::State& state, LoadedPreview (*make)(),
                        sv::app::clipboard::TextView view) {
  ensure_application();
  const LoadedPreview preview = make();
  PreviewGeometryInput input = input_for(preview);
  input.text_view = view;
  for (auto _ : state) {
    auto geometry = sv::app::viewers::preview_geometry(input);
    benchmark::DoNotOptimize(geometry);
  }
}

BENCHMARK_CAPTURE(BM_PreviewGeometry, words_2000, many_words, sv::app::clipboard::TextView::Words)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewGeometry, text_100kb, long_text, sv::app::clipboard::TextView::Plain)
    ->Unit(benchmark::kMillisecond);

}  // namespace
