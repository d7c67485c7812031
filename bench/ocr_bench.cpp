// The text-recognition extension on a 1920x1080 screenshot: the time of one
// recognition with the models loaded, the time of a first recognition in a
// new helper (start and model load included), and the helper's peak resident
// memory. Then the quality table, BM_Quality/<settings>/<script>/<size>/<colours>:
// six lines each of English, Chinese and mixed text rendered at 14 to 56 px,
// dark on light and light on dark, read by the engine in this process with
// the extension's settings ("shipped") or an alternative, each case with
// its character accuracy (1 - edit distance / length, in per cent; blanks
// between two CJK characters are not counted), its time per line, and as
// its label the lines it read wrong, as read.
// Run from a Release build, on one thread as the helper runs:
//   build-release/bench/ocr_bench --benchmark_filter='Screenshot|NewHelper'
//   OMP_THREAD_LIMIT=1 build-release/bench/ocr_bench
//       --benchmark_filter='Quality/(shipped|first_version)/'
//       --benchmark_counters_tabular=true

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "core/fs/path_text.h"
#include "core/ocr/client.h"
#include "core/text/utf8.h"
#include "extensions/ocr/engine.h"
#include "extensions/ocr/line_text.h"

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

// ---- quality ---------------------------------------------------------------

struct Script {
  const char* name;
  std::array<const char*, 6> lines;
};

// Six lines a script: with fewer, one misread character moves a case by
// more than the 2 % between good and poor.
constexpr std::array<Script, 3> kScripts{{
    {"english",
     {"The quick brown fox jumps over the lazy dog.",
      "Invoice 4471 is due on 12 March, pay by card.",
      "Meeting moved to room 305 at 14:30 tomorrow.",
      "Please restart the application to finish the update.",
      "Your download of report_final.pdf is complete.",
      "Battery at 18%, connect the charger soon."}},
    {"chinese",
     {"剪贴板历史记录保存每一次复制。", "随时搜索、预览并粘贴常用内容。",
      "今天下午三点在会议室讨论新计划。", "网络连接失败，请检查后重试。",
      "这个版本修复了启动时的崩溃问题。", "删除后无法恢复，确定要继续吗？"}},
    // A Chinese sentence holding a Latin product name and a number.
    {"mixed",
     {"我们在2024年发布了Skelvoran 3.2版本。", "请用Chrome打开链接并下载100个文件。",
      "新款iPhone 15的价格是5999元。", "使用Windows 11的用户需要更新驱动。",
      "会议改到周五下午4点，地点是A203。", "我的邮箱是wang.li@example.com，请回复。"}},
}};

constexpr std::array<int, 4> kPixelSizes{14, 20, 32, 56};

struct Colours {
  const char* name;
  QColor text;
  QColor background;
};
const std::array<Colours, 2> kColours{{
    {"dark_on_light", QColor(28, 28, 28), QColor(250, 250, 250)},
    {"light_on_dark", QColor(235, 235, 235), QColor(40, 44, 52)},
}};

// One line on its own, with a margin of one em, as a cut-out of a window.
std::string render_line(const QString& text, int pixel_size, const Colours& colours,
                        const std::string& file_name) {
  ensure_application();
  QFont font;
  font.setFamilies({"DejaVu Sans", "Noto Sans CJK SC"});
  font.setPixelSize(pixel_size);
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 2 * pixel_size, metrics.height() + 2 * pixel_size,
               QImage::Format_RGB32);
  image.fill(colours.background);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(colours.text);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  painter.end();
  // Named after this process, so that benchmarks run side by side do not
  // read each other's images.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("ocr_bench_" + std::to_string(::getpid()) + "_" + file_name);
  image.save(QString::fromStdString(sv::core::fs::path_utf8(file)), "PNG");
  return sv::core::fs::path_utf8(file);
}

// The text as compared: blanks between CJK characters dropped, every other
// run of white space (line breaks included) one blank, no blank at the ends.
std::u32string comparable(std::string_view text) {
  const std::string joined = sv::ext::ocr::join_cjk_blanks(text);
  std::u32string out;
  std::size_t pos = 0;
  bool blank = false;
  while (pos < joined.size()) {
    const std::optional<char32_t> c = sv::core::text::decode_utf8(joined, pos);
    if (!c) {
      ++pos;
      continue;
    }
    if (sv::core::text::is_unicode_whitespace(*c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += U' ';
    blank = false;
    out += *c;
  }
  return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The engine's settings compared: the shipped ones, those of the first
// version (the models English first, every line read once, no scaling), and
// each alternative to one shipped setting.
struct Variant {
  const char* name;
  sv::ext::ocr::ReadingSettings settings;
};
const std::vector<Variant>& variants() {
  using Settings = sv::ext::ocr::ReadingSettings;
  static const std::vector<Variant> list = [] {
    auto with = [](auto change) {
      Settings settings;
      change(settings);
      return settings;
    };
    return std::vector<Variant>{
        {"shipped", Settings{}},
        {"first_version", with([](Settings& s) {
           s.chinese_first = false;
           s.reread_below = 0;
           s.reread_latin_below = 0;
           s.scale_below = 0;
         })},
        {"english_first", with([](Settings& s) { s.chinese_first = false; })},
        {"read_once", with([](Settings& s) {
           s.reread_below = 0;
           s.reread_latin_below = 0;
         })},
        {"reread_below_70", with([](Settings& s) { s.reread_below = 70; })},
        {"reread_below_95", with([](Settings& s) { s.reread_below = 95; })},
        {"reread_at_16px", with([](Settings& s) { s.reread_line_height = 16; })},
        {"reread_at_36px", with([](Settings& s) { s.reread_line_height = 36; })},
        {"latin_read_once", with([](Settings& s) { s.reread_latin_below = 0; })},
        {"latin_reread_all", with([](Settings& s) { s.reread_latin_below = 101; })},
        {"unscaled", with([](Settings& s) { s.scale_below = 0; })},
        {"scaled_below_64", with([](Settings& s) { s.scale_below = 64; })},
        {"single_block", with([](Settings& s) { s.page_segmentation = 6; })},
        {"sparse_text", with([](Settings& s) { s.page_segmentation = 11; })},
    };
  }();
  return list;
}

void BM_Quality(benchmark::State& state, const Variant& variant, const Script& script,
                int pixel_size, const Colours& colours) {
  // As in the helper: one recognition thread.
  omp_set_max_active_levels(0);
  static std::map<std::string, std::unique_ptr<sv::ext::ocr::Engine>> engines;
  auto& engine = engines[variant.name];
  if (!engine) {
    engine =
        std::make_unique<sv::ext::ocr::Engine>(std::chrono::milliseconds(60000), variant.settings);
  }
  std::vector<std::string> images;
  for (std::size_t i = 0; i < script.lines.size(); ++i) {
    images.push_back(render_line(QString::fromUtf8(script.lines[i]), pixel_size, colours,
                                 "line_" + std::to_string(i) + ".png"));
  }
  (void)engine->recognize(images.front());  // loads the models
  std::size_t errors = 0;
  std::size_t length = 0;
  std::chrono::steady_clock::duration spent{};
  std::string misread;
  for (auto _ : state) {
    errors = 0;
    length = 0;
    misread.clear();
    for (std::size_t i = 0; i < images.size(); ++i) {
      const auto started = std::chrono::steady_clock::now();
      const ocr::Outcome outcome = engine->recognize(images[i]);
      spent += std::chrono::steady_clock::now() - started;
      std::string read;
      for (const ocr::TextLine& line : outcome.lines) read += line.text + "\n";
      const std::u32string expected = comparable(script.lines[i]);
      const std::size_t wrong =
          std::min(edit_distance(expected, comparable(read)), expected.size());
      errors += wrong;
      length += expected.size();
      if (wrong > 0) {
        if (!misread.empty()) misread += " | ";
        for (const char32_t c : comparable(read)) sv::core::text::append_utf8(misread, c);
      }
    }
  }
  // The lines read wrong, as read, to see what the engine gets wrong.
  state.SetLabel(misread);
  for (const std::string& image : images) std::filesystem::remove(image);
  state.counters["accuracy_pct"] =
      100.0 * (1.0 - static_cast<double>(errors) / static_cast<double>(length));
  state.counters["ms_per_line"] =
      std::chrono::duration<double, std::milli>(spent).count() /
      static_cast<double>(images.size() * static_cast<std::size_t>(state.iterations()));
}

[[maybe_unused]] const bool kQualityRegistered = [] {
  for (const Variant& variant : variants()) {
    for (const Script& script : kScripts) {
      for (const int size : kPixelSizes) {
        for (const Colours& colours : kColours) {
          const std::string name = std::string("BM_Quality/") + variant.name + "/" + script.name +
                                   "/" + std::to_string(size) + "px/" + colours.name;
          benchmark::RegisterBenchmark(name.c_str(), BM_Quality, std::cref(variant),
                                       std::cref(script), size, std::cref(colours))
              ->Unit(benchmark::kMillisecond)
              ->Iterations(1)
              ->UseRealTime();
        }
      }
    }
  }
  return true;
}();

}  // namespace
