#pragma once

// The recognition-engine picker of the active "ocr" card: the system's own
// recognizer and the three downloadable engines as tiles with their errors,
// time per image and memory. It keeps no setting: the installed engine is
// the one in use, and with none the system's is. A click installs an
// engine, retries after a failure, or goes back to the system's recognizer
// by removing the installed engine.

#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/view/extensions/extensions.h"

class QLabel;
class QVBoxLayout;

namespace sv::app::preferences::view {

class Preferences;

namespace image_text {

inline constexpr std::array<std::string_view, 3> kOcrEngineIds{"ocr-tiny", "ocr-small",
                                                               "ocr-medium"};

struct OcrEngineAction {
  std::string id;
  extensions::ExtensionCommand command;
  friend bool operator==(const OcrEngineAction&, const OcrEngineAction&) = default;
};

struct OcrEngineEntry {
  std::optional<OcrEngineAction> action;  // none: not clickable
  std::optional<std::string> status;
  std::string suffix;  // "system", "tiny", "small", "medium"
  bool selected = false;
  bool recommended = false;
};

// System first, then one entry per engine that has a state, in the order of
// kOcrEngineIds.
[[nodiscard]] std::vector<OcrEngineEntry> ocr_engine_entries(
    const std::vector<extensions::ExtensionEntry>& states);
// The message of the first failed engine that has one.
[[nodiscard]] std::optional<std::string> ocr_engine_failure_line(
    const std::vector<extensions::ExtensionEntry>& states);

class OcrEngineTile;

class OcrEnginePicker final : public QWidget {
  Q_OBJECT

 public:
  explicit OcrEnginePicker(Preferences& view, QWidget* parent = nullptr);
  // Rebuilt from the states on every change.
  void show_states(const std::vector<extensions::ExtensionEntry>& states);

 private:
  Preferences& view_;
  QLabel* title_;
  QLabel* description_;
  QLabel* failure_;
  QVBoxLayout* tiles_;
  QLabel* footnote_;
};

}  // namespace image_text
}  // namespace sv::app::preferences::view
