#pragma once

// The system appearance: the text scale, the transparency effects and the
// light or dark theme of applications as the user's registry keeps them, and
// the high-contrast and animation switches as the system parameters give them.

namespace sv::os::win {

struct RegistryAppearance {
  // "TextScaleFactor" (a percentage) under HKCU\Software\Microsoft\Accessibility,
  // / 100 and clamped to 1.0..2.25; 1.0 when missing.
  float text_scale = 1.0F;
  // "EnableTransparency" under HKCU\...\Themes\Personalize: off only when it
  // reads 0.
  bool transparency = true;
  // "AppsUseLightTheme" under the same key reads 0; light when missing.
  bool dark = false;
};

[[nodiscard]] RegistryAppearance read_registry_appearance();

struct AccessibilitySwitches {
  // SPI_GETHIGHCONTRAST succeeds with HCF_HIGHCONTRASTON set.
  bool high_contrast = false;
  // SPI_GETCLIENTAREAANIMATION succeeds and reports the animations off.
  bool animations_off = false;
};

[[nodiscard]] AccessibilitySwitches read_accessibility_switches();

}  // namespace sv::os::win
