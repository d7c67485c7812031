#pragma once

// What the widget library needs of the application: its translated texts,
// the check of inline SVG documents that the item store applies, and the
// clock. The application installs one implementation at start; until then
// (and in code that runs without one) a fallback answers: keys stand for
// their texts, no inline SVG is admitted, the clock is the steady clock.

#include <chrono>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace sv::ui {

class Integration {
 public:
  virtual ~Integration() = default;

  // The text of a translation key ("common:ui.ok") in the current language.
  [[nodiscard]] virtual QString text(std::string_view key) const = 0;
  // Whether an inline SVG document may be drawn: plain vector drawing only,
  // nothing that loads other files.
  [[nodiscard]] virtual bool inline_svg_allowed(QByteArrayView svg) const = 0;
  // The clock of animations and delays.
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
};

// Installs `integration`, which must outlive every use; nullptr restores the
// fallback.
void install_integration(const Integration* integration);
[[nodiscard]] const Integration& integration();

}  // namespace sv::ui
