/*
 * Turns desktop readings into one set of appearance signals, applies them and remembers what was
 * applied. `read_system_appearance` gathers the platform's values, `system_signals_of` fills gaps
 * and clamps, and `apply_system_appearance` passes the result to the UI and stores it. A caller
 * can compare a fresh reading with the stored one through `signals_differ` to see whether applying
 * is needed. The stored snapshot has no lock, so applying and reading it belong on one thread.
 */
#include "app/triggers/system_signals.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/probe/probe_log.h"
#include "app/probe/switches.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

#ifdef _WIN32
#include "os/win/appearance.h"
#else
#include "ui/system_appearance.h"
#endif

namespace sv::app::triggers {
namespace {

// Empty until the first apply, which is what makes `signals_differ` report a change at startup.
std::optional<SystemSignals>& applied_slot() {
  static std::optional<SystemSignals> applied;
  return applied;
}

std::optional<double> environment_scale() {
  const char* value = std::getenv("SV_TEXT_SCALE");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  double scale = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  // The whole text must be a number: "1.5" gives 1.5, while "1.5x", " 1.5" and an empty value
  // count as unset.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return scale;
}

// A float as its debug form writes it: 1.0, 1.25, NaN.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  std::string text = fmt::format("{}", value);
  // A whole number prints without a point, so 1 becomes "1.0" while 1.25 stays. The "e" and "i"
  // keep exponent forms and "inf" from getting a suffix.
  if (text.find_first_of(".ei") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string debug_form(const SystemSignals& s) {
  return fmt::format(
      "SystemSignals {{ text_scale: {}, high_contrast: {}, reduce_motion: {}, transparency: {}, "
      "dark: {} }}",
      float_text(s.text_scale), s.high_contrast, s.reduce_motion, s.transparency, s.dark);
}

bool signals_differ(const SystemSignals& current, const std::optional<SystemSignals>& applied) {
  if (!applied) return true;
  return !(current.text_scale == applied->text_scale) ||
         current.high_contrast != applied->high_contrast ||
         current.reduce_motion != applied->reduce_motion ||
         current.transparency != applied->transparency || current.dark != applied->dark;
}

SystemSignals system_signals_of(const SystemReadings& readings, bool crash_degraded,
                                std::optional<double> override_scale) {
  double scale = override_scale ? *override_scale : readings.text_scale.value_or(1.0);
  // NaN is handled first because it fails both comparisons in `std::clamp` and would come out
  // unchanged. Otherwise 2.5 becomes 2.25 and 0.5 becomes 1.0.
  scale = std::isnan(scale) ? 1.0 : std::clamp(scale, 1.0, 2.25);
  return {.text_scale = scale,
          .high_contrast = readings.high_contrast,
          .reduce_motion = readings.animations_off || crash_degraded,
          .transparency = readings.transparency.value_or(true),
          .dark = readings.dark.value_or(false)};
}

SystemSignals read_system_appearance(std::span<const std::string> arguments, bool crash_degraded) {
  // The environment's text scale counts only in a self-test run; an ordinary run ignores the
  // variable.
  const bool self_test = probe::any_selftest_argument(arguments);
#ifdef _WIN32
  const os::win::RegistryAppearance registry = os::win::read_registry_appearance();
  const os::win::AccessibilitySwitches switches = os::win::read_accessibility_switches();
  const SystemReadings readings{.text_scale = registry.text_scale,
                                .high_contrast = switches.high_contrast,
                                .animations_off = switches.animations_off,
                                .transparency = registry.transparency,
                                .dark = registry.dark};
#else
  // Only dark mode is read here; the fields left out fall back to scale 1.0, transparency on and
  // full motion unless crash-degraded.
  const SystemReadings readings{.dark = ui::system_prefers_dark()};
#endif
  return system_signals_of(readings, crash_degraded,
                           self_test ? environment_scale() : std::nullopt);
}

void apply_system_appearance(const SystemSignals& signals) {
  ui::theme_set_text_scale(static_cast<float>(signals.text_scale));
  ui::theme_update_dark_flag(signals.dark ? ui::WindowAppearance::Dark
                                          : ui::WindowAppearance::Light);
  // Skipped when the switch already has this value, so applying the same signals again does not
  // set it anew.
  if (signals.reduce_motion != ui::reduce_motion()) ui::set_reduce_motion(signals.reduce_motion);
  ui::theme_apply_to_component_theme();
  probe::probe_log_event(
      "signals", fmt::format(R"(,"text_scale":{},"high_contrast":{},"reduce_motion":{})",
                             signals.text_scale, signals.high_contrast, signals.reduce_motion));
  // Keeps the full set, including transparency, which none of the calls above receives.
  applied_slot() = signals;
}

std::optional<SystemSignals> applied_system_signals() { return applied_slot(); }

}  // namespace sv::app::triggers
