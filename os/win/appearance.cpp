/*
 * Reads the user's appearance settings from the registry and the accessibility switches from the
 * system parameters. A reading that fails leaves a default in place, so callers get a filled
 * struct and no error. Nothing is cached here; a later call sees later settings.
 */
#include "os/win/appearance.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace sv::os::win {

namespace {

constexpr const wchar_t* kAccessibilityKey = L"Software\\Microsoft\\Accessibility";
constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::optional<DWORD> read_dword(const wchar_t* key, const wchar_t* value) {
  DWORD data = 0;
  DWORD size = sizeof data;
  // The type filter makes a value stored as anything but a DWORD fail like a missing one.
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_DWORD, nullptr, &data, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return data;
}

}  // namespace

RegistryAppearance read_registry_appearance() {
  RegistryAppearance appearance;
  if (const auto percent = read_dword(kAccessibilityKey, L"TextScaleFactor")) {
    // 150 gives 1.5, 250 is cut to 2.25 and 50 is raised to 1.0.
    appearance.text_scale = std::clamp(static_cast<float>(*percent) / 100.0F, 1.0F, 2.25F);
  }
  appearance.transparency = read_dword(kPersonalizeKey, L"EnableTransparency").value_or(1) != 0;
  // An empty optional is unequal to 0, so a missing value means light.
  appearance.dark = read_dword(kPersonalizeKey, L"AppsUseLightTheme") == DWORD{0};
  return appearance;
}

AccessibilitySwitches read_accessibility_switches() {
  AccessibilitySwitches switches;
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE) {
    switches.high_contrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
  }
  BOOL animations = TRUE;
  if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0) != FALSE) {
    switches.animations_off = animations == FALSE;
  }
  return switches;
}

}  // namespace sv::os::win
