#include "extensions/ocr/engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/text/utf8.h"

namespace sv::ext::ocr {
namespace {

namespace fs = std::filesystem;
using core::ocr::OcrSupport;
using core::ocr::Outcome;
using core::ocr::TextLine;

constexpr std::string_view kSystemTessdata = "/usr/share/tesseract-ocr/5/tessdata";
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

}  // namespace

struct Engine::Loaded {
  tesseract::TessBaseAPI api;
  bool ready = false;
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
  candidates.emplace_back(kSystemTessdata);
  for (const fs::path& dir : candidates) {
    if (is_dir(dir) && !installed_models(dir).empty()) return dir;
  }
  for (const fs::path& dir : candidates) {
    if (is_dir(dir)) return dir;
  }
  return std::nullopt;
}

Engine::Engine(std::chrono::milliseconds deadline) : deadline_(deadline) {}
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
    const std::vector<Model> models = dir ? installed_models(*dir) : std::vector<Model>{};
    if (models.empty()) return failed("no recognition language is installed");
    std::string languages;
    for (const Model& model : models) {
      if (!languages.empty()) languages += '+';
      languages += model.file_stem;
    }
    auto loading = std::make_unique<Loaded>();
    if (loading->api.Init(dir->string().c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) !=
        0) {
      return failed("the recognition models could not be loaded");
    }
    loading->api.SetPageSegMode(tesseract::PSM_AUTO);
    loaded_ = std::move(loading);
  }

  Pix* image = pixRead(path.c_str());
  if (image == nullptr) return skipped("the image could not be decoded");
  tesseract::TessBaseAPI& api = loaded_->api;
  api.SetImage(image);
  api.SetSourceResolution(kAssumedDpi);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(static_cast<std::int32_t>(deadline_.count()));
  const int recognized = api.Recognize(&monitor);
  const bool late = monitor.deadline_exceeded();

  Outcome outcome{Outcome::Kind::Done, {}, {}, {}};
  if (recognized != 0 || late) {
    outcome =
        late ? failed("recognition took longer than its deadline") : failed("recognition failed");
  } else {
    bool han = false;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    const auto level = tesseract::RIL_TEXTLINE;
    if (it) {
      do {
        std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
        if (!raw) continue;
        const std::string_view text = trimmed(raw.get());
        if (text.empty()) continue;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
        const auto x0 = static_cast<float>(left);
        const auto y0 = static_cast<float>(top);
        const auto x1 = static_cast<float>(right);
        const auto y1 = static_cast<float>(bottom);
        outcome.lines.push_back(
            TextLine{std::string(text), {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}});
        han = han || has_han(text);
      } while (it->Next(level));
    }
    outcome.language = han ? "zh-Hans-CN" : "en-US";
  }
  api.Clear();
  pixDestroy(&image);
  return outcome;
}

}  // namespace sv::ext::ocr
