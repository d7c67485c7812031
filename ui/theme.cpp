/*
 * Keeps one optional theme record and derives colours, sizes and fonts from it. A setter compares
 * the new value with the stored one, writes it, picks the shared colour set again if that value
 * can affect it, and ends in the common apply step, which updates the application and then emits
 * the signal. Setters have no effect until `install_theme` has run. Readers have fallbacks before
 * that, except `sv_theme_global`, which aborts.
 */
#include "ui/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <QApplication>
#include <QWidget>

#include "ui/fonts.h"
#include "ui/style.h"

namespace sv::ui {

namespace {

constexpr float kMinTextScale = 1.0F;
constexpr float kMaxTextScale = 2.25F;
constexpr float kRemBasePx = 16.0F;

// The installed theme. UI thread only.
std::optional<SvTheme>& global() {
  static std::optional<SvTheme> theme;
  return theme;
}

// Light and Dark override the system flag: mode Light with `system_dark` true still gives false.
bool effective_dark(const SvTheme& theme) {
  switch (theme.mode) {
    case ThemeMode::Dark:
      return true;
    case ThemeMode::Light:
      return false;
    case ThemeMode::System:
      break;
  }
  return theme.system_dark;
}

struct TextSizeRems {
  float font;
  float line;
};
// Indexed by the numeric value of `TextSize`, so the rows must stay in the enum's order and a new
// size needs a row here. Small is 0.875 and 1.25 rem: 14 px text on a 20 px line at scale 1.0.
constexpr TextSizeRems kTextSizes[] = {
    {0.75F, 1.0F}, {0.875F, 1.25F}, {1.0F, 1.5F}, {1.125F, 1.75F}, {1.5F, 2.0F}};

}  // namespace

ThemeMode theme_mode_from_setting(QStringView value) {
  // The comparison is case-sensitive, so "Dark" falls through to System.
  if (value == u"light") return ThemeMode::Light;
  if (value == u"dark") return ThemeMode::Dark;
  return ThemeMode::System;
}

ThemeNotifier& ThemeNotifier::instance() {
  static ThemeNotifier* notifier = new ThemeNotifier();  // lives as long as the process
  return *notifier;
}

void install_theme(bool system_dark) {
  if (global()) return;
  // The flag can choose the colours directly because the mode starts as System, where
  // `effective_dark` returns that same flag.
  global() = SvTheme{&theme_palette_cached(system_dark, false), 1.0F, ThemeMode::System,
                     system_dark, false};
  theme_apply_to_component_theme();
}

bool theme_installed() { return global().has_value(); }

void uninstall_theme_for_tests() { global().reset(); }

const SvTheme& sv_theme_global() {
  if (!global()) std::abort();  // a programming error: the theme is installed at start
  return *global();
}

bool theme_is_dark() { return global() ? effective_dark(*global()) : false; }

const ThemeColors& theme_colors() {
  return global() ? *global()->colors : theme_colors_for_mode(false);
}

const Palette& theme_palette() { return theme_colors().palette; }

float theme_text_scale() { return global() ? global()->text_scale : 1.0F; }

// Looks up the set for the theme passed in and stores nothing; the setters assign the result to
// `colors` themselves.
const ThemeColors& theme_current_palette(const SvTheme& theme) {
  return theme_palette_cached(effective_dark(theme), theme.translucent);
}

void theme_set_mode(ThemeMode mode) {
  auto& theme = global();
  if (!theme || theme->mode == mode) return;
  // The mode must be written before the lookup, which reads it. A new mode is applied even if the
  // colours stay the same, as from System to Light on a light system.
  theme->mode = mode;
  theme->colors = &theme_current_palette(*theme);
  theme_apply_to_component_theme();
}

float normalize_text_scale(float scale) {
  // Tested before the clamp, which would hand NaN back unchanged and turn positive infinity into
  // 2.25. A stored NaN would also compare unequal to itself, so the setter would see a change on
  // each call.
  if (!std::isfinite(scale)) return 1.0F;
  return std::clamp(scale, kMinTextScale, kMaxTextScale);
}

void theme_set_text_scale(float scale) {
  auto& theme = global();
  const float normalized = normalize_text_scale(scale);
  // Compares the normalised value: asking for 3.0 while 2.25 is stored changes nothing.
  if (!theme || theme->text_scale == normalized) return;
  theme->text_scale = normalized;
  theme_apply_to_component_theme();
}

void theme_update_dark_flag(WindowAppearance appearance) {
  const bool dark =
      appearance == WindowAppearance::Dark || appearance == WindowAppearance::VibrantDark;
  auto& theme = global();
  if (!theme || theme->system_dark == dark) return;
  // Stored in Light and Dark mode too, so that a later switch to System finds the current flag.
  theme->system_dark = dark;
  if (theme->mode != ThemeMode::System) return;
  theme->colors = &theme_current_palette(*theme);
  theme_apply_to_component_theme();
}

void theme_set_translucent(bool translucent) {
  auto& theme = global();
  if (!theme || theme->translucent == translucent) return;
  theme->translucent = translucent;
  theme->colors = &theme_current_palette(*theme);
  theme_apply_to_component_theme();
}

void theme_apply_to_component_theme() {
  const auto& theme = global();
  if (!theme) return;
  // Style, palette and font need a `QApplication`. Without one this part is skipped and the signal
  // is still emitted.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    install_style();
    QApplication::setPalette(qt_palette(*theme->colors));
    QApplication::setFont(ui_font(kRemBasePx * theme->text_scale));
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
  }
  // Emitted last, so that listeners already find the new palette and font in place.
  Q_EMIT ThemeNotifier::instance().applied();
}

float rem_px() { return kRemBasePx * theme_text_scale(); }

float rems(float value) { return value * rem_px(); }

float text_size_rems(TextSize size) { return kTextSizes[static_cast<int>(size)].font; }

float line_height_rems(TextSize size) { return kTextSizes[static_cast<int>(size)].line; }

QFont text_size_font(TextSize size, bool monospace) {
  const float px = rems(text_size_rems(size));
  return monospace ? monospace_font(px) : ui_font(px);
}

float corner_radius() { return 5.0F * theme_text_scale(); }

float corner_radius_large() { return 6.0F * theme_text_scale(); }

}  // namespace sv::ui
