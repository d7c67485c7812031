#include "extensions/ocr/engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/paths/app_paths.h"
#include "core/text/utf8.h"
#include "extensions/ocr/line_text.h"

namespace sv::ext::ocr {
namespace {

namespace fs = std::filesystem;
using core::ocr::OcrSupport;
using core::ocr::Outcome;
using core::ocr::TextLine;

#ifndef _WIN32
constexpr std::string_view kSystemTessdata = "/usr/share/tesseract-ocr/5/tessdata";
#endif
// Screenshots carry no resolution; this keeps Tesseract from guessing one
// (and from saying so on every image).
constexpr int kAssumedDpi = 96;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Whether the text holds a character of the CJK ideograph blocks.
bool has_han(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = core::text::decode_utf8(text, pos);
    if (!c) continue;
    if ((*c >= 0x4E00 && *c <= 0x9FFF) || (*c >= 0x3400 && *c <= 0x4DBF) ||
        (*c >= 0xF900 && *c <= 0xFAFF) || (*c >= 0x20000 && *c <= 0x2FA1F)) {
      return true;
    }
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  return core::text::trim_unicode_whitespace(text);
}

Outcome failed(std::string reason) { return {Outcome::Kind::Failed, {}, {}, std::move(reason)}; }
Outcome skipped(std::string reason) { return {Outcome::Kind::Skipped, {}, {}, std::move(reason)}; }

// A line as the engine read it, in the pixels of the image it was given.
struct ReadLine {
  std::string text;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  float confidence = 0;
};

struct Reading {
  enum class Kind { Done, Failed, Late };
  Kind kind = Kind::Failed;
  std::vector<ReadLine> lines;
};

using Clock = std::chrono::steady_clock;

// Runs one recognition of what `api` holds, within the time left to
// `deadline`.
Reading::Kind run(tesseract::TessBaseAPI& api, Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return Reading::Kind::Late;
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(static_cast<std::int32_t>(left));
  const int recognized = api.Recognize(&monitor);
  if (monitor.deadline_exceeded()) return Reading::Kind::Late;
  return recognized == 0 ? Reading::Kind::Done : Reading::Kind::Failed;
}

Reading read_lines(tesseract::TessBaseAPI& api, Pix* image, tesseract::PageSegMode mode,
                   Clock::time_point deadline) {
  api.SetPageSegMode(mode);
  api.SetImage(image);
  api.SetSourceResolution(kAssumedDpi);
  Reading reading{run(api, deadline), {}};
  if (reading.kind != Reading::Kind::Done) {
    api.Clear();
    return reading;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  const auto level = tesseract::RIL_TEXTLINE;
  if (it) {
    do {
      std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
      if (!raw) continue;
      ReadLine line;
      line.text = trimmed(raw.get());
      if (line.text.empty()) continue;
      if (!it->BoundingBox(level, &line.left, &line.top, &line.right, &line.bottom)) continue;
      line.confidence = it->Confidence(level);
      reading.lines.push_back(std::move(line));
    } while (it->Next(level));
  }
  api.Clear();
  return reading;
}

// Reads `line` again on its own with `api` and keeps the new text when the
// engine is more confident of it. `source` is the image read, `scale` times
// the size of the one whose pixels `line` is in; the line is read from it
// `factor` times larger again.
Reading::Kind reread_line(tesseract::TessBaseAPI& api, Pix* source, float scale, float factor,
                          ReadLine& line, Clock::time_point deadline) {
  const float left_edge = static_cast<float>(line.left) * scale;
  const float top_edge = static_cast<float>(line.top) * scale;
  const float right_edge = static_cast<float>(line.right) * scale;
  const float bottom_edge = static_cast<float>(line.bottom) * scale;
  const int margin = std::max(2, static_cast<int>((bottom_edge - top_edge) / 4));
  const int left = std::max(0, static_cast<int>(left_edge) - margin);
  const int top = std::max(0, static_cast<int>(top_edge) - margin);
  const int right = std::min(static_cast<int>(pixGetWidth(source)),
                             static_cast<int>(std::ceil(right_edge)) + margin);
  const int bottom = std::min(static_cast<int>(pixGetHeight(source)),
                              static_cast<int>(std::ceil(bottom_edge)) + margin);
  if (right <= left || bottom <= top) return Reading::Kind::Done;
  Box* box = boxCreate(left, top, right - left, bottom - top);
  Pix* cut = pixClipRectangle(source, box, nullptr);
  boxDestroy(&box);
  if (cut != nullptr && factor != 1.0f) {
    Pix* grey = pixConvertTo8(cut, 0);
    pixDestroy(&cut);
    cut = grey != nullptr ? pixScale(grey, factor, factor) : nullptr;
    pixDestroy(&grey);
  }
  if (cut == nullptr) return Reading::Kind::Done;  // the first reading stands
  api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  api.SetImage(cut);
  api.SetSourceResolution(kAssumedDpi);
  const Reading::Kind kind = run(api, deadline);
  if (kind == Reading::Kind::Done) {
    std::unique_ptr<char[]> raw(api.GetUTF8Text());
    const auto confidence = static_cast<float>(api.MeanTextConf());
    const std::string_view text = raw ? trimmed(raw.get()) : std::string_view{};
    if (!text.empty() && confidence > line.confidence) {
      line.text = text;
      line.confidence = confidence;
    }
  }
  api.Clear();
  pixDestroy(&cut);
  return kind;
}

// The median height of the text lines that the page layout finds, before
// any of them is read; 0 when it finds none.
int median_line_height(tesseract::TessBaseAPI& api, Pix* image, tesseract::PageSegMode mode) {
  api.SetPageSegMode(mode);
  api.SetImage(image);
  api.SetSourceResolution(kAssumedDpi);
  std::vector<int> heights;
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  const auto level = tesseract::RIL_TEXTLINE;
  if (it) {
    do {
      int left = 0;
      int top = 0;
      int right = 0;
      int bottom = 0;
      if (it->BoundingBox(level, &left, &top, &right, &bottom)) heights.push_back(bottom - top);
    } while (it->Next(level));
  }
  api.Clear();
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

}  // namespace

struct Engine::Loaded {
  tesseract::TessBaseAPI api;
  // The models with English first, for reading Latin lines again, when
  // `api` reads Chinese first; none when only one model is installed or
  // Latin lines are read once.
  std::unique_ptr<tesseract::TessBaseAPI> english_first;
};

std::vector<Model> installed_models(const fs::path& dir) {
  std::vector<Model> models;
  for (const Model& model : {Model{"eng", "en-US"}, Model{"chi_sim", "zh-Hans-CN"}}) {
    if (is_file(dir / (model.file_stem + ".traineddata"))) models.push_back(model);
  }
  return models;
}

std::optional<fs::path> find_tessdata_dir() {
  std::vector<fs::path> candidates;
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    candidates.emplace_back(fs::path(prefix) / "tessdata");
    candidates.emplace_back(prefix);
  }
  if (const auto executable = core::paths::current_host_locations().executable) {
    candidates.push_back(executable->parent_path() / "tessdata");
  }
#ifndef _WIN32
  candidates.emplace_back(kSystemTessdata);
#endif
  for (const fs::path& dir : candidates) {
    if (is_dir(dir) && !installed_models(dir).empty()) return dir;
  }
  for (const fs::path& dir : candidates) {
    if (is_dir(dir)) return dir;
  }
  return std::nullopt;
}

Engine::Engine(std::chrono::milliseconds deadline, ReadingSettings settings)
    : deadline_(deadline), settings_(settings) {}
Engine::~Engine() = default;

OcrSupport Engine::probe() const {
  const std::optional<fs::path> dir = find_tessdata_dir();
  if (!dir) return {OcrSupport::Kind::MissingLanguage, {}};
  const std::vector<Model> models = installed_models(*dir);
  if (models.empty()) return {OcrSupport::Kind::MissingLanguage, {}};
  OcrSupport support{OcrSupport::Kind::Available, {}};
  for (const Model& model : models) support.languages.push_back(model.language);
  return support;
}

Outcome Engine::recognize(const std::string& path) {
  if (!is_file(path)) return skipped("the image file does not exist");
  l_int32 width = 0;
  l_int32 height = 0;
  l_int32 format = 0;
  if (pixReadHeader(path.c_str(), &format, &width, &height, nullptr, nullptr, nullptr) != 0) {
    return skipped("the file is not an image that can be read");
  }
  if (width <= 0 || height <= 0) return skipped("the image is empty");
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    return skipped("the image is too large");
  }

  if (!loaded_) {
    const std::optional<fs::path> dir = find_tessdata_dir();
    std::vector<Model> models = dir ? installed_models(*dir) : std::vector<Model>{};
    if (models.empty()) return failed("no recognition language is installed");
    if (settings_.chinese_first) std::reverse(models.begin(), models.end());
    auto languages = [&models] {
      std::string joined;
      for (const Model& model : models) {
        if (!joined.empty()) joined += '+';
        joined += model.file_stem;
      }
      return joined;
    };
    auto loading = std::make_unique<Loaded>();
    if (loading->api.Init(dir->string().c_str(), languages().c_str(), tesseract::OEM_LSTM_ONLY) !=
        0) {
      return failed("the recognition models could not be loaded");
    }
    if (settings_.chinese_first && settings_.reread_latin_below > 0 && models.size() > 1) {
      std::reverse(models.begin(), models.end());
      loading->english_first = std::make_unique<tesseract::TessBaseAPI>();
      if (loading->english_first->Init(dir->string().c_str(), languages().c_str(),
                                       tesseract::OEM_LSTM_ONLY) != 0) {
        return failed("the recognition models could not be loaded");
      }
    }
    loaded_ = std::move(loading);
  }

  Pix* image = pixRead(path.c_str());
  if (image == nullptr) return skipped("the image could not be decoded");
  const Clock::time_point deadline = Clock::now() + deadline_;
  const auto mode = static_cast<tesseract::PageSegMode>(settings_.page_segmentation);
  // Small text is read from the image scaled up; the coordinates of the
  // reading are those of `page`, `scale` times the image's.
  Pix* page = image;
  float scale = 1.0f;
  const int line_height =
      settings_.scale_below > 0 ? median_line_height(loaded_->api, image, mode) : 0;
  if (line_height > 0 && line_height < settings_.scale_below) {
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    const auto factor = static_cast<float>(
        std::min({static_cast<double>(kMaxScale),
                  static_cast<double>(settings_.scale_below) / static_cast<double>(line_height),
                  std::sqrt(static_cast<double>(kMaxScaledPixels) / pixels)}));
    // Scaled in grey, which is what Tesseract reads anyway: a quarter of
    // the memory of the colour image.
    Pix* grey = factor > 1.0f ? pixConvertTo8(image, 0) : nullptr;
    Pix* scaled = grey != nullptr ? pixScale(grey, factor, factor) : nullptr;
    pixDestroy(&grey);
    if (scaled != nullptr) {
      page = scaled;
      scale = factor;
    }
  }
  Reading reading = read_lines(loaded_->api, page, mode, deadline);
  // From the pixels of `page` to those of the image.
  const float unscale = 1.0f / scale;
  // The reader of Latin lines, when it reads them otherwise than the first
  // reading did.
  tesseract::TessBaseAPI* english_first = settings_.chinese_first
                                              ? loaded_->english_first.get()
                                              : (scale != 1.0f ? &loaded_->api : nullptr);
  for (ReadLine& line : reading.lines) {
    if (reading.kind != Reading::Kind::Done) break;
    const float box_height = static_cast<float>(line.bottom - line.top) * unscale;
    if (line.confidence < static_cast<float>(settings_.reread_below) &&
        settings_.reread_line_height > 0 && box_height > 0) {
      const float factor =
          std::min(kMaxScale, static_cast<float>(settings_.reread_line_height) / box_height);
      reading.kind = reread_line(loaded_->api, image, unscale, factor, line, deadline);
    }
    if (reading.kind == Reading::Kind::Done && english_first &&
        line.confidence < static_cast<float>(settings_.reread_latin_below) && !has_han(line.text)) {
      reading.kind = reread_line(*english_first, image, unscale, 1.0f, line, deadline);
    }
  }
  if (page != image) pixDestroy(&page);
  pixDestroy(&image);

  switch (reading.kind) {
    case Reading::Kind::Late:
      return failed("recognition took longer than its deadline");
    case Reading::Kind::Failed:
      return failed("recognition failed");
    case Reading::Kind::Done:
      break;
  }
  Outcome outcome{Outcome::Kind::Done, {}, {}, {}};
  bool han = false;
  // The corners go out normalised to the image (0 to 1 on each axis), as
  // the image viewer lays them over the picture at any size and turn.
  const float x_span = scale * static_cast<float>(width);
  const float y_span = scale * static_cast<float>(height);
  for (const ReadLine& line : reading.lines) {
    const float x0 = static_cast<float>(line.left) / x_span;
    const float y0 = static_cast<float>(line.top) / y_span;
    const float x1 = static_cast<float>(line.right) / x_span;
    const float y1 = static_cast<float>(line.bottom) / y_span;
    outcome.lines.push_back(
        TextLine{recognised_line_text(line.text), {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}});
    han = han || has_han(line.text);
  }
  outcome.language = han ? "zh-Hans-CN" : "en-US";
  return outcome;
}

}  // namespace sv::ext::ocr
