// One paint of the preview panel's plain text at 1,000 and 100,000 lines
// (only the visible rows are painted, so the two should match within
// noise), and of the words view with 2,000 word chips. Run from a Release
// build:
//   build-release/bench/preview_bench

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "app/viewers/preview_panel.h"
#include "app/viewers/preview_views.h"
#include "bench/offscreen_application.h"
#include "ui/theme.h"

namespace {

using namespace sv::app::viewers;

void ensure_application() { sv::bench::ensure_offscreen_application(); }

std::unique_ptr<PreviewPanel> panel_with(sv::app::clipboard::PreviewContent content,
                                         const PreviewOptions& options) {
  auto panel = std::make_unique<PreviewPanel>(
      std::make_shared<SvImageCache>(64), std::make_shared<SvImageCache>(128), empty_line_index());
  panel->resize(420, 560);
  panel->show();
  const LineIndex lines = preview_line_index(*content.text, 420 - 2 - 32);
  panel->set_content(std::move(content), options, lines);
  QCoreApplication::processEvents();
  return panel;
}

void paint(benchmark::State& state, QWidget& viewport) {
  QImage target(viewport.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    viewport.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_PlainPaint(benchmark::State& state) {
  ensure_application();
  sv::app::clipboard::PreviewContent content;
  content.id = "plain";
  std::string text;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    // Numbers of one width, so that the painted rows hold the same glyphs
    // whatever the length of the text.
    text += fmt::format("Line {:06} of a long copied log, with a few words on it\n", i);
  }
  content.text = std::move(text);
  auto panel = panel_with(std::move(content), {});
  auto* view = panel->findChild<preview_detail::PaintedBody*>("preview-text");
  view->set_offset(view->verticalScrollBar()->maximum() / 2);  // the middle of the text
  paint(state, *view->viewport());
}
BENCHMARK(BM_PlainPaint)->Arg(1000)->Arg(100000)->ArgName("lines")->Unit(benchmark::kMicrosecond);

void BM_WordsPaint(benchmark::State& state) {
  ensure_application();
  sv::app::clipboard::PreviewContent content;
  content.id = "words";
  std::string text;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const std::string word = "word" + std::to_string(i);
    const auto start = static_cast<std::uint32_t>(text.size());
    text += word + " ";
    content.words.push_back({start, start + static_cast<std::uint32_t>(word.size())});
  }
  content.text = std::move(text);
  auto panel = panel_with(std::move(content), {.text_view = sv::app::clipboard::TextView::Words});
  auto* view = panel->findChild<preview_detail::PaintedBody*>("preview-words");
  paint(state, *view->viewport());
}
BENCHMARK(BM_WordsPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
