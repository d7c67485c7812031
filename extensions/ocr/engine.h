#pragma once

// The recognition engine of the text-recognition extension: Tesseract 5 with
// the English and simplified-Chinese models.
//
// The models are looked for in $TESSDATA_PREFIX (the folder itself or its
// "tessdata"), then in "tessdata" beside the executable (where the Windows
// deploy folder has them), then, on Linux only, in the system's tessdata
// folder: under Wine that Linux path would reach the build machine's models.
// Probing only looks at which model files exist; the engine loads them on the
// first recognition and keeps them for the life of the process.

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

// How the engine reads an image. The defaults are the settings that measure
// best on English and Chinese screen text (the quality table of
// bench/ocr_bench); the benchmark sets the others to compare them.
struct ReadingSettings {
  // The order of the models given to Tesseract: "chi_sim+eng" rather than
  // "eng+chi_sim".
  bool chinese_first = true;
  // A line read with a confidence (0 to 100) below this is read again on its
  // own, scaled (up or down) so that it is reread_line_height pixels high,
  // and the more confident reading is kept: the Chinese model misreads
  // other characters at other heights, and a line it reads wrong at one is
  // mostly read right at the other. 0 reads such lines once.
  int reread_below = 90;
  int reread_line_height = 24;
  // A line read without any Han character, with a confidence below this, is
  // read again on its own at the image's own size with English first, and
  // the more confident reading is kept: the Chinese model and scaling both
  // lose Latin details (an underscore, a ligature), and such readings come
  // with a lower confidence than right ones. 0 reads Latin lines once.
  int reread_latin_below = 95;
  // Tesseract's page segmentation mode (tesseract::PageSegMode).
  int page_segmentation = 3;
  // Text whose lines are, at the median, lower than this many pixels is read
  // from the image scaled up so that they reach it, by at most kMaxScale and
  // to at most kMaxScaledPixels; 0 never scales.
  int scale_below = 45;
};
inline constexpr float kMaxScale = 4.0f;
// The engine's memory grows with the pixels it reads: a 1920x1080 screenshot
// of 16 px text, read at 2.4 times its size (12 million pixels), takes the
// helper to about 300 MiB.
inline constexpr std::uint64_t kMaxScaledPixels = 13'000'000;

class Engine {
 public:
  // `deadline`: the longest one recognition may take; it stays below the
  // core's reply time-out, so that the core gets an answer, not a time-out.
  explicit Engine(std::chrono::milliseconds deadline, ReadingSettings settings = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  [[nodiscard]] core::ocr::OcrSupport probe() const;
  [[nodiscard]] core::ocr::Outcome recognize(const std::string& path);

 private:
  struct Loaded;
  std::chrono::milliseconds deadline_;
  ReadingSettings settings_;
  std::unique_ptr<Loaded> loaded_;
};

}  // namespace sv::ext::ocr
