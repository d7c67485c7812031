#pragma once

// The theme: the one source of colours, fonts, radii and text sizes for every
// window. A process-wide value (mode, the system's dark flag, text scale,
// translucency) that points at one of the four shared colour sets.
//
// Every real change ends in one application of the theme: the application's
// palette, font and style are set together and every window is redrawn once,
// and `ThemeNotifier::applied` is emitted. Setters that change nothing do
// nothing. All of it runs on the UI thread.

#include <cstdint>

#include <QFont>
#include <QObject>

#include "ui/palette.h"

namespace sv::ui {

enum class ThemeMode : std::uint8_t { System = 0, Light = 1, Dark = 2 };

// The appearance setting's values "auto", "light", "dark" (and the gallery's
// "system"); anything else is System.
[[nodiscard]] ThemeMode theme_mode_from_setting(QStringView value);

enum class WindowAppearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };

struct SvTheme {
  const ThemeColors* colors = nullptr;
  float text_scale = 1.0F;
  ThemeMode mode = ThemeMode::System;
  bool system_dark = false;
  bool translucent = false;
};

// Emits `applied` after each application of the theme.
class ThemeNotifier final : public QObject {
  Q_OBJECT

 public:
  static ThemeNotifier& instance();

 Q_SIGNALS:
  void applied();

 private:
  ThemeNotifier() = default;
};

// Installs the theme once, before the first window: the shared set of
// (system_dark, opaque), scale 1.0, mode System; then applies it. A second
// call does nothing.
void install_theme(bool system_dark);
[[nodiscard]] bool theme_installed();
// Removes the theme again, so that each test starts from none. Tests only.
void uninstall_theme_for_tests();

// The installed theme; calling these without one is a programming error.
[[nodiscard]] const SvTheme& sv_theme_global();

// Readers, falling back to the light set and scale 1.0 before installation.
[[nodiscard]] bool theme_is_dark();
[[nodiscard]] const ThemeColors& theme_colors();
[[nodiscard]] const Palette& theme_palette();
[[nodiscard]] float theme_text_scale();
[[nodiscard]] const ThemeColors& theme_current_palette(const SvTheme& theme);

void theme_set_mode(ThemeMode mode);
// NaN and infinities become 1.0; other values are clamped to 1.0..2.25.
void theme_set_text_scale(float scale);
void theme_update_dark_flag(WindowAppearance appearance);
// The window material: true while the translucent material is in use.
void theme_set_translucent(bool translucent);
// Pushes the theme into the application and redraws every window.
void theme_apply_to_component_theme();

[[nodiscard]] float normalize_text_scale(float scale);

// Sizes: one rem is 16 px x the text scale.
[[nodiscard]] float rem_px();
[[nodiscard]] float rems(float value);  // value rem in pixels

enum class TextSize : std::uint8_t { XSmall = 0, Small = 1, Medium = 2, Large = 3, XLarge = 4 };
[[nodiscard]] float text_size_rems(TextSize size);
[[nodiscard]] float line_height_rems(TextSize size);
// The UI font (monospace: the monospace font) at a text size of the theme.
[[nodiscard]] QFont text_size_font(TextSize size, bool monospace = false);

// Corner radii of the theme: 5 px and 6 px x the text scale.
[[nodiscard]] float corner_radius();
[[nodiscard]] float corner_radius_large();

}  // namespace sv::ui
