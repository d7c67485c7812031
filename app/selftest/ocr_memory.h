#pragma once

// The text-recognition memory self-test: how much memory the process keeps
// after recognition has worked through 30 large images, against a run with
// recognition off. It runs before anything else of the program starts and
// either takes over the whole run or lets the normal start go on.
//
//   "--selftest-ocr-generate=DIR"   writes the 30 fixture images under DIR
//   "--selftest-ocr-memory" with "--ocr-mode=on" or "--ocr-mode=off"
//                                   measures and prints one JSON line
//
// Both only behind the self-test gate (SKELVORAN_SELFTEST=1). The measuring
// run has the program itself generate the images in a child process, so
// that their decoding and encoding never count in its own memory.

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/root/events.h"

namespace sv::app::selftest {

inline constexpr std::string_view kOcrGenerateSwitch = "--selftest-ocr-generate=";
inline constexpr std::string_view kOcrMemorySwitch = "--selftest-ocr-memory";
inline constexpr std::string_view kOcrModePrefix = "--ocr-mode=";
inline constexpr std::uint32_t kOcrFixtureCount = 30;
inline constexpr std::chrono::seconds kOcrSettle{20};

enum class OcrMemoryOutcome {
  NotHandled,  // the normal start goes on
  Handled,     // the process ends with 0
};

// The self-test over this process's command line and environment; an error
// ends the process with its message and 1.
[[nodiscard]] Result<OcrMemoryOutcome> ocr_memory_selftest();
// The same over a given command line (the program path first) and gate.
[[nodiscard]] Result<OcrMemoryOutcome> ocr_memory_selftest(std::span<const std::string> arguments,
                                                           bool gate_open);

// Writes the fixture images 0 to 29 under `image_dir`, each in the folder
// named by the first two characters of its file name.
[[nodiscard]] Result<void> ocr_memory_generate(const std::filesystem::path& image_dir);

// (width, height) of fixture image `index`.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> ocr_fixture_size(std::uint32_t index);
// `index` as 64 lower-case hexadecimal digits, then ".png".
[[nodiscard]] std::string ocr_fixture_file_name(std::uint64_t index);

// The channel of empty messages by which the core tells the waiting test
// that recognition moved on.
class OcrNotices {
 public:
  void signal();
  // Takes one notice; false when none came within `limit`.
  [[nodiscard]] bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t pending_ = 0;
};

// The core's event sink during the test: OcrChanged signals `notices`,
// every other event is ignored.
void ocr_memory_sink(const core::root::CoreEvent& event, OcrNotices& notices);

}  // namespace sv::app::selftest
