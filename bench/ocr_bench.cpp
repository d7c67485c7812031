// The text-recognition extension on a 1920x1080 screenshot: the time of one
// recognition with the models loaded, the time of a first recognition in a
// new helper (start and model load included), and the helper's peak resident
// memory. Run from a Release build:
//   build-release/bench/ocr_bench

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "core/fs/path_text.h"
#include "core/ocr/client.h"

namespace {

namespace ocr = sv::core::ocr;

void ensure_application() {
  static int argc = 1;
  static char name[] = "ocr_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// A desktop-like screenshot: a title bar, a side list and paragraphs of
// English and Chinese text at screen sizes.
const std::string& screenshot() {
  static const std::string path = [] {
    ensure_application();
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 40, QColor(50, 54, 62));
    painter.fillRect(0, 40, 320, 1040, QColor(228, 230, 235));
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(16, 27, "Quarterly report - Shipping schedule and warehouse notes");
    painter.setPen(Qt::black);
    for (int i = 0; i < 24; ++i) {
      painter.drawText(24, 80 + i * 40, QString("Folder %1: invoices %2").arg(i + 1).arg(2020 + i));
    }
    font.setPixelSize(16);
    painter.setFont(font);
    for (int i = 0; i < 30; ++i) {
      const QString line =
          i % 3 == 2
              ? QString::fromUtf8("剪贴板历史记录保存每一次复制，随时搜索、预览并粘贴。第%1行")
                    .arg(i + 1)
              : QString(
                    "Line %1: the truck leaves gate 7 at 14:30, exit 13 ahead, "
                    "order number 55-%2 is ready.")
                    .arg(i + 1)
                    .arg(1000 + i * 7);
      painter.drawText(360, 80 + i * 32, line);
    }
    painter.end();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "ocr_bench.png";
    image.save(QString::fromStdString(sv::core::fs::path_utf8(file)), "PNG");
    return sv::core::fs::path_utf8(file);
  }();
  return path;
}

void record_peak(benchmark::State& state, ocr::ExtensionProcess& helper) {
  const auto peak = ocr::helper_peak_memory_bytes(*helper.child()).value_or(0);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_RecognizeScreenshot(benchmark::State& state) {
  auto helper = ocr::spawn_extension_process(SV_EXT_OCR);
  if (!helper) {
    state.SkipWithError(helper.error().full().c_str());
    return;
  }
  const ocr::RecognizeRequest request{"bench", screenshot()};
  (void)ocr::extension_request(**helper, request);  // loads the models
  std::size_t lines = 0;
  for (auto _ : state) {
    auto reply = ocr::extension_request(**helper, request);
    if (!reply) {
      state.SkipWithError(reply.error().full().c_str());
      return;
    }
    lines = std::get<ocr::RecognizeResponse>(*reply).outcome.lines.size();
  }
  state.counters["lines"] = static_cast<double>(lines);
  record_peak(state, **helper);
}
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FirstRecognitionInANewHelper(benchmark::State& state) {
  const ocr::RecognizeRequest request{"bench", screenshot()};
  for (auto _ : state) {
    auto helper = ocr::spawn_extension_process(SV_EXT_OCR);
    if (!helper) {
      state.SkipWithError(helper.error().full().c_str());
      return;
    }
    auto reply = ocr::extension_request(**helper, request);
    if (!reply) {
      state.SkipWithError(reply.error().full().c_str());
      return;
    }
    record_peak(state, **helper);
  }
}
BENCHMARK(BM_FirstRecognitionInANewHelper)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
