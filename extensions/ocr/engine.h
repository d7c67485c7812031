#pragma once

// The recognition engine of the text-recognition extension: Tesseract 5 with
// the English and simplified-Chinese models.
//
// The models are looked for in $TESSDATA_PREFIX (the folder itself or its
// "tessdata"), then in the system's tessdata folder. Probing only looks at
// which model files exist; the engine loads them on the first recognition
// and keeps them for the life of the process.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ocr/messages.h"

namespace sv::ext::ocr {

// A model file and the language tag it reads.
struct Model {
  std::string file_stem;  // "eng", "chi_sim"
  std::string language;   // "en-US", "zh-Hans-CN"
};

// The installed models of `dir`, in the order English, Chinese.
[[nodiscard]] std::vector<Model> installed_models(const std::filesystem::path& dir);

// The folder holding the models: the first candidate that exists.
[[nodiscard]] std::optional<std::filesystem::path> find_tessdata_dir();

// Images above this many pixels are passed over.
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

class Engine {
 public:
  // `deadline`: the longest one recognition may take; it stays below the
  // core's reply time-out, so that the core gets an answer, not a time-out.
  explicit Engine(std::chrono::milliseconds deadline);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  [[nodiscard]] core::ocr::OcrSupport probe() const;
  [[nodiscard]] core::ocr::Outcome recognize(const std::string& path);

 private:
  struct Loaded;
  std::chrono::milliseconds deadline_;
  std::unique_ptr<Loaded> loaded_;
};

}  // namespace sv::ext::ocr
