// Opening an attachment of the problem report's dialog: a 1 MiB text of
// 20,000 lines split into its lines, its longest line measured and the
// preview's first frame painted. Each pass opens the other of two such
// attachments, so every pass is a first opening. The frame budget is 16 ms.
// Run from a Release build:
//   build-release/bench/feedback_preview_bench

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QImage>
#include <QPainter>

#include "app/preferences/view/about/feedback.h"
#include "bench/offscreen_application.h"

namespace {

using namespace sv::app::preferences::view::feedback;

// 20,000 log-like lines of 53 bytes, with "\r\n" ends: 1 MiB and a little.
std::string log_text(char tag) {
  std::string text;
  text.reserve(20'000 * 54);
  for (int i = 0; i < 20'000; ++i) {
    text += fmt::format("[2026-12-19][09:{:02}:{:02}][Skelvoran::{}][INFO] l{:07}\r\n", i / 60 % 60,
                        i % 60, tag, i);
  }
  return text;
}

void BM_OpenAttachment(benchmark::State& state) {
  sv::bench::ensure_offscreen_application();
  PreparedFeedback prepared;
  prepared.preview = {{"Skelvoran.log", log_text('a')}, {"Skelvoran.log.1", log_text('b')}};
  FeedbackDialog dialog;
  dialog.resize(520, 900);
  dialog.show();
  dialog.set_preparation(std::move(prepared));
  QCoreApplication::processEvents();
  std::size_t next = 0;
  QImage frame(QSize(472, 300), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    dialog.feedback_attachment_toggle(next);
    FeedbackPreview* preview = dialog.preview();
    frame.fill(Qt::white);
    QPainter painter(&frame);
    preview->render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
    next = 1 - next;
  }
  state.counters["lines"] = static_cast<double>(dialog.preview()->line_count());
  state.counters["bytes"] =
      static_cast<double>(std::get<PreparedFeedback>(dialog.state()).preview[0].content.size());
}
BENCHMARK(BM_OpenAttachment)->Unit(benchmark::kMillisecond);

// The split and the longest line alone.
void BM_SplitLines(benchmark::State& state) {
  const std::string text = log_text('a');
  for (auto _ : state) {
    PreviewLines lines = split_preview_lines(text);
    benchmark::DoNotOptimize(lines.lines.data());
  }
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

}  // namespace
