// The content editor and the preview's plain text over texts that are
// costly to lay out: long runs of combining marks, a million short lines,
// tens of megabytes, one line of megabytes. For each text: opening the
// editor to its first painted frame with the peak memory of that, a repaint
// of the editor scrolled to the middle, and the same for the preview (its
// line index, content and first frame). Each figure should stay far below a
// tenth of a second. Run from a Release build:
//   build-release/bench/editor_bench

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "app/viewers/content_editor.h"
#include "app/viewers/preview_panel.h"
#include "app/viewers/preview_views.h"
#include "bench/offscreen_application.h"
#include "bench/peak_memory.h"
#include "ui/text_area.h"
#include "ui/theme.h"

namespace {

using namespace sv::app::viewers;

void ensure_application() { sv::bench::ensure_offscreen_application(); }

// "a" followed by `marks` combining acute accents, `lines` times.
std::string marked_lines(int lines, int marks) {
  std::string line = "a";
  for (int i = 0; i < marks; ++i) line += "\xCC\x81";
  std::string text;
  for (int i = 0; i < lines; ++i) text += line + "\n";
  return text;
}

std::string short_lines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i % 100) + "\n";
  return text;
}

std::string prose(std::size_t bytes, bool line_breaks) {
  const std::string sentence = "lorem ipsum dolor sit amet, consectetur adipiscing elit ";
  std::string text;
  text.reserve(bytes + 128);
  for (int n = 1; text.size() < bytes; ++n) text += n % 2 == 0 && line_breaks ? "\n" : sentence;
  return text;
}

struct Text {
  const char* name;
  std::function<std::string()> make;
};

const std::vector<Text>& texts() {
  static const std::vector<Text> all = {
      {"marks_1x60000", [] { return marked_lines(1, 60'000); }},
      {"marks_10x60000", [] { return marked_lines(10, 60'000); }},
      {"marks_100x60000", [] { return marked_lines(100, 60'000); }},
      {"short_lines_1M", [] { return short_lines(1'000'000); }},
      {"prose_50MB", [] { return prose(50'000'000, true); }},
      {"one_line_8MB", [] { return prose(8'000'000, false); }},
  };
  return all;
}

void render(QWidget& viewport) {
  QImage target(viewport.size(), QImage::Format_ARGB32_Premultiplied);
  viewport.render(&target);
  benchmark::DoNotOptimize(target.constBits());
}

std::unique_ptr<ContentEditor> open_editor(const std::string& text) {
  sv::app::clipboard::ContentEditorRequest request{.id = "bench", .text = text};
  auto editor = std::make_unique<ContentEditor>(std::move(request));
  editor->resize(kEditorWindowSize);
  editor->show();
  QCoreApplication::processEvents();
  render(*editor->input()->viewport());
  return editor;
}

void BM_EditorOpen(benchmark::State& state, const Text& shape) {
  ensure_application();
  const std::string text = shape.make();
  // The process's peak while the editor opens, the text itself included.
  double peak = 0;
  for (auto _ : state) {
    sv::bench::reset_peak_rss();
    auto editor = open_editor(text);
    peak = std::max(peak, sv::bench::status_mib("VmHWM"));
    state.PauseTiming();
    editor.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
}

void BM_EditorRepaint(benchmark::State& state, const Text& shape) {
  ensure_application();
  auto editor = open_editor(shape.make());
  QScrollBar& bar = *editor->input()->verticalScrollBar();
  bar.setValue(bar.maximum() / 2);
  QCoreApplication::processEvents();
  for (auto _ : state) render(*editor->input()->viewport());
}

std::unique_ptr<PreviewPanel> open_preview(const std::string& text) {
  auto panel = std::make_unique<PreviewPanel>(
      std::make_shared<SvImageCache>(64), std::make_shared<SvImageCache>(128), empty_line_index());
  panel->resize(420, 560);
  panel->show();
  sv::app::clipboard::PreviewContent content;
  content.id = "bench";
  content.text = text;
  const float width = 420 - 2 - 32;
  panel->set_content(std::move(content), {}, preview_line_index(text, width), width);
  QCoreApplication::processEvents();
  render(*panel->findChild<preview_detail::PaintedBody*>("preview-text")->viewport());
  return panel;
}

void BM_PreviewOpen(benchmark::State& state, const Text& shape) {
  ensure_application();
  const std::string text = shape.make();
  for (auto _ : state) {
    auto panel = open_preview(text);
    state.PauseTiming();
    panel.reset();
    state.ResumeTiming();
  }
}

void BM_PreviewRepaint(benchmark::State& state, const Text& shape) {
  ensure_application();
  auto panel = open_preview(shape.make());
  auto* view = panel->findChild<preview_detail::PaintedBody*>("preview-text");
  view->set_offset(view->verticalScrollBar()->maximum() / 2);
  for (auto _ : state) render(*view->viewport());
}

const bool registered = [] {
  for (const Text& shape : texts()) {
    for (const auto& [name, run] :
         {std::pair{"EditorOpen", &BM_EditorOpen}, std::pair{"EditorRepaint", &BM_EditorRepaint},
          std::pair{"PreviewOpen", &BM_PreviewOpen},
          std::pair{"PreviewRepaint", &BM_PreviewRepaint}}) {
      benchmark::RegisterBenchmark((std::string(name) + "/" + shape.name).c_str(), run, shape)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
