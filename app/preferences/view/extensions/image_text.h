#pragma once

// The text-recognition section of the preferences window: how far the
// recognition of the history's images has come, whether this system can
// recognise text, which languages it reads, and the actions "Recognize all
// again" and, once recognition is switched off, "Delete" of the saved text.
// It stands in the "ocr" card of the extensions page and as the row
// "ocr.status".
//
// The view keeps the last counts and probe answer (OcrPageState). Every
// refresh takes a new generation; an answer applies only while its
// generation is still the newest, so a slow older answer never overwrites a
// newer one.

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/ocr/messages.h"
#include "core/ocr/operations.h"
#include "core/root/events.h"

namespace sv::app::preferences::view {

class Preferences;

namespace image_text {

inline constexpr std::string_view kImageTextTarget = "Skelvoran::preferences::view::image_text";

// Running: the counts were not read yet.
inline constexpr std::uint8_t kRunningUnknown = 2;

struct OcrPageState {
  std::optional<core::ocr::OcrSupport> support;  // none: not probed
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t with_text = 0;
  std::uint64_t failed = 0;
  std::uint64_t pending = 0;
  bool ready = false;
  std::uint8_t running = kRunningUnknown;  // 0 idle, 1 running
};

struct OcrViewState {
  enum class Kind : std::uint8_t {
    Checking,
    MissingLanguage,
    Unsupported,
    Running,
    Queued,
    Done,
    Empty,
    Saved
  };
  Kind kind = Kind::Empty;
  std::uint64_t done = 0;  // Running
  std::uint64_t total = 0;
  std::uint64_t with_text = 0;
  std::uint64_t failed = 0;
  std::uint64_t pending = 0;  // Queued
};

[[nodiscard]] OcrViewState ocr_view_state(const OcrPageState& state);
// Whether the section shows anything worth a place of its own.
[[nodiscard]] bool ocr_status_has_content(const OcrPageState& state);
// "Language: English, Chinese (Simplified)"; none without an available
// engine that reported languages.
[[nodiscard]] std::optional<std::string> ocr_language_line(const OcrPageState& state);
// The filled part of the Running bar: done / total, within 0.02 .. 1.
[[nodiscard]] float ocr_progress_fraction(std::uint64_t done, std::uint64_t total);

// Reads the counts and, while support is unknown and "ocr" is ready, probes.
// Nothing without a core.
void refresh_ocr_status(Preferences& view);
void apply_ocr_counts(Preferences& view, std::uint64_t generation,
                      const Result<core::ocr::OcrStatus>& counts);
void apply_ocr_support(Preferences& view, std::uint64_t generation,
                       const Result<core::ocr::OcrSupport>& support);
// OcrChanged reads the counts again (keeping the last ones until the new
// ones arrive); ExtensionsChanged also forgets the probe answer, since the
// engine may have changed. Both only while the extensions page is shown.
void image_text_on_core_event(Preferences& view, const core::root::CoreEvent& event);

// The confirmation with the total, then clearing every result.
void recognize_all_confirm(Preferences& view);
void recognize_all_finished(Preferences& view, const Result<void>& cleared);
// The destructive confirmation with the saved count, then clearing.
void delete_image_text(Preferences& view);
void delete_image_text_finished(Preferences& view, const Result<void>& cleared);

// The section ("preferences-ocr-anchor"); it follows the view's state.
[[nodiscard]] QWidget* image_text_page_render(Preferences& view, bool first_row,
                                              QWidget* parent = nullptr);

}  // namespace image_text
}  // namespace sv::app::preferences::view
