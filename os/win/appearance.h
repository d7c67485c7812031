#pragma once

// The system appearance as the user's registry keeps it: the text scale, the
// transparency effects and the light or dark theme of applications.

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

}  // namespace sv::os::win
