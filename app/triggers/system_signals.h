#pragma once

// The system appearance the program follows: text scale, high contrast,
// reduced motion, transparency and dark mode, read from the desktop,
// applied to the theme and the window material, and followed while the
// program runs.

#include <QObject>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace sv::app::triggers {

struct SystemSignals {
  double text_scale = 1;  // 1.0 to 2.25
  bool high_contrast = false;
  bool reduce_motion = false;
  bool transparency = true;
  bool dark = false;
};

// "SystemSignals { text_scale: 1.0, high_contrast: false, ... }".
[[nodiscard]] std::string debug_form(const SystemSignals& signals);

// Whether `current` differs from the applied snapshot: always without one;
// text scales compared as floats, so a NaN always differs.
[[nodiscard]] bool signals_differ(const SystemSignals& current,
                                  const std::optional<SystemSignals>& applied);

// What the desktop reads. An X11 desktop has no text scale of its own (1.0)
// and no high-contrast switch; dark comes from the desktop portal. Windows
// gives the text scale, transparency and dark from the user's registry and
// high contrast and the animation switch from its system parameters.
struct SystemReadings {
  std::optional<double> text_scale;
  bool high_contrast = false;
  bool animations_off = false;
  std::optional<bool> transparency;  // unreadable: on
  std::optional<bool> dark;          // unreadable: light
};

// The signals of the readings: the text scale clamped to 1.0..2.25 (1.0
// when unreadable); reduced motion also in crash-degraded mode; with a
// self-test argument SV_TEXT_SCALE (`override_scale`) replaces the text
// scale before the clamp.
[[nodiscard]] SystemSignals system_signals_of(const SystemReadings& readings, bool crash_degraded,
                                              std::optional<double> override_scale);

// Reads this desktop's appearance.
[[nodiscard]] SystemSignals read_system_appearance(std::span<const std::string> arguments,
                                                   bool crash_degraded);

// Sets the theme's text scale and dark flag and the reduced-motion switch,
// writes the probe event "signals" and keeps the signals as the applied
// snapshot.
void apply_system_appearance(const SystemSignals& signals);
[[nodiscard]] std::optional<SystemSignals> applied_system_signals();

}  // namespace sv::app::triggers
