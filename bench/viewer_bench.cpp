// The image viewer: decoding a 4000 × 3000 PNG as the viewer does, at the
// fit of a 1280 × 860 window and at 100 %, upright and turned a quarter;
// one frame of the stage with 200 recognised lines highlighted and
// selected; and the time from opening a 6000 × 4000 PNG to the stage's first
// frame with a picture, with its stored thumbnail and without. Run from a
// Release build:
//   build-release/bench/viewer_bench

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include "app/clipboard/list/list_test_support.h"
#include "app/viewers/image_viewer.h"
#include "app/viewers/image_viewer_stage.h"
#include "core/fs/path_text.h"
#include "bench/offscreen_application.h"

namespace {

using namespace sv::app;
using viewers::DecodeTarget;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like PNG: a gradient with grain, so that it compresses as a photo
// does rather than as a flat colour.
QImage photo_pixels(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 grain(7);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(grain() % 24);
      row[x] = qRgb((x * 200 / width) + noise, (y * 200 / height) + noise, 120 + noise);
    }
  }
  return image;
}

// The image saved once as a PNG in the temporary folder, removed at exit.
std::filesystem::path saved_once(const QImage& image, const std::string& name) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     fmt::format("sv-viewer-bench-{}-{}.png", ::getpid(), name);
  image.save(QString::fromStdString(sv::core::fs::path_utf8(file)), "PNG");
  static std::vector<std::filesystem::path> written;
  if (written.empty()) {
    std::atexit([] {
      for (const auto& path : written) std::filesystem::remove(path);
    });
  }
  written.push_back(file);
  return file;
}

// The 4000 × 3000 photo.
const std::filesystem::path& photo() {
  static const std::filesystem::path path = saved_once(photo_pixels(kWidth, kHeight), "photo");
  return path;
}

// A 6000 × 4000 photo and its thumbnail as the store keeps it (300 wide).
struct LargePhoto {
  std::filesystem::path original;
  std::filesystem::path thumbnail;
};
const LargePhoto& large_photo() {
  static const LargePhoto photo = [] {
    const QImage pixels = photo_pixels(6000, 4000);
    return LargePhoto{
        saved_once(pixels, "large"),
        saved_once(pixels.scaled(300, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                   "large-thumbnail")};
  }();
  return photo;
}

// state.range(0): 0 at the fit, 1 at 100 %; state.range(1): quarter turns.
void BM_Decode(benchmark::State& state) {
  sv::bench::ensure_offscreen_application();
  const std::filesystem::path& file = photo();
  // The fit of 4000 × 3000 in the stage of a 1280 × 860 window.
  const float fit = clipboard::fit_scale(kWidth, kHeight, 1280, 860 - 32);
  const DecodeTarget target =
      viewers::viewer_decode_target(kWidth, kHeight, state.range(0) == 0 ? fit : 1.0f);
  const auto turns = static_cast<std::uint8_t>(state.range(1));
  for (auto _ : state) {
    auto decoded = viewers::viewer_decode(file, target, turns);
    if (!decoded) {
      state.SkipWithError(decoded.error().full().c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded->image.constBits());
  }
  state.SetLabel(fmt::format("{}x{}{}", target.width, target.height, turns ? " turned" : ""));
}
BENCHMARK(BM_Decode)
    ->ArgNames({"full", "turns"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The photo and its 200 recognised lines.
class BenchSource final : public clipboard::list_testing::LateSource {
 public:
  clipboard::SourceFuture<clipboard::ImageSavePlan> image_save_plan(
      const clipboard::SharedText&) const override {
    return clipboard::SourceFuture<clipboard::ImageSavePlan>::ready(
        clipboard::ImageSavePlan{photo(), "photo.png"});
  }
  clipboard::SourceFuture<std::optional<std::vector<clipboard::TextLine>>> image_text_lines(
      const clipboard::SharedText&) const override {
    std::vector<clipboard::TextLine> lines;
    for (int i = 0; i < 200; ++i) {
      const float top = 0.02f + 0.0048f * static_cast<float>(i);
      const float left = 0.05f + 0.002f * static_cast<float>(i % 10);
      lines.push_back({fmt::format("Line {} of the recognised text, with some words", i),
                       clipboard::Quad{{{left, top},
                                        {left + 0.8f, top},
                                        {left + 0.8f, top + 0.004f},
                                        {left, top + 0.004f}}}});
    }
    return clipboard::SourceFuture<std::optional<std::vector<clipboard::TextLine>>>::ready(
        std::move(lines));
  }
};

void BM_FrameWith200HighlightedLines(benchmark::State& state) {
  sv::bench::ensure_offscreen_application();
  viewers::ImageViewer viewer(std::make_shared<BenchSource>(), nullptr, {});
  viewer.resize(1280, 860);
  viewer.show();
  viewer.viewer_set_entries(
      {std::make_shared<const clipboard::ViewerImageEntry>(
          clipboard::ViewerImageEntry{clipboard::SharedText("photo"), {}, {}})},
      0);
  while (viewer.shown_image() == nullptr || !viewer.text().present()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  viewer.viewer_toggle_text();
  viewer.viewer_select_all();
  const std::size_t polygons = viewer.overlay_polygons().size();
  QWidget& stage = *viewer.stage();
  QImage target(stage.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    stage.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(fmt::format("{} polygons", polygons));
}
BENCHMARK(BM_FrameWith200HighlightedLines)->Unit(benchmark::kMillisecond);

// The large photo, with its thumbnail as the store answers it.
class LargePhotoSource final : public clipboard::list_testing::LateSource {
 public:
  clipboard::SourceFuture<clipboard::ImageSavePlan> image_save_plan(
      const clipboard::SharedText&) const override {
    return clipboard::SourceFuture<clipboard::ImageSavePlan>::ready(
        clipboard::ImageSavePlan{large_photo().original, "large.png"});
  }
  clipboard::SourceFuture<std::filesystem::path> ensure_thumbnail(
      const clipboard::SharedText&) const override {
    return clipboard::SourceFuture<std::filesystem::path>::ready(large_photo().thumbnail);
  }
  clipboard::SourceFuture<std::optional<std::vector<clipboard::TextLine>>> image_text_lines(
      const clipboard::SharedText&) const override {
    return clipboard::SourceFuture<std::optional<std::vector<clipboard::TextLine>>>::ready(
        std::nullopt);
  }
};

// From handing the viewer its entry to the end of the stage's first frame
// with a picture; state.range(0): 1 with the stored thumbnail, 0 without
// (the frame waits for the original's decode at the fit).
void BM_FirstPictureOfALargePhoto(benchmark::State& state) {
  sv::bench::ensure_offscreen_application();
  large_photo();
  const bool thumbnail = state.range(0) == 1;
  viewers::ImageViewer viewer(std::make_shared<LargePhotoSource>(), nullptr, {});
  viewer.resize(1280, 860);
  viewer.show();
  QWidget& stage = *viewer.stage();
  QImage target(stage.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    viewer.viewer_set_entries(
        {std::make_shared<const clipboard::ViewerImageEntry>(
            clipboard::ViewerImageEntry{clipboard::SharedText("large"), 6000, 4000,
                                        clipboard::SharedText(thumbnail ? "large.png" : "")})},
        0);
    while (viewer.painted_image() == nullptr) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    stage.render(&target);
    benchmark::DoNotOptimize(target.constBits());
    state.PauseTiming();
    // The original's decode finishes before the next round.
    while (viewer.shown_image() == nullptr) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    state.ResumeTiming();
  }
  state.SetLabel(thumbnail ? "thumbnail first" : "original only");
}
BENCHMARK(BM_FirstPictureOfALargePhoto)
    ->ArgName("thumbnail")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
