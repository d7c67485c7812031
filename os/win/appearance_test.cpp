/*
 * Runs the appearance readers against the real registry of the current user and the real system
 * parameters, with no fakes between. The registry tests write values, read them through
 * read_registry_appearance() and finish by deleting them; the switch tests note the current state,
 * try both positions and set the noted state again. Because they change state shared by the whole
 * session, they would disturb each other if run at the same time.
 */
#include "os/win/appearance.h"

#include <windows.h>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace sv::os::win;

namespace {

constexpr const wchar_t* kAccessibility = L"Software\\Microsoft\\Accessibility";
constexpr const wchar_t* kPersonalize =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets a DWORD under HKCU, or deletes the value when none is given.
void set_value(const wchar_t* key, const wchar_t* name, std::optional<DWORD> value) {
  if (value) {
    // A failed assertion leaves just this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &*value, sizeof *value),
              LONG{ERROR_SUCCESS});
  } else {
    // The result is ignored because deleting a value that does not exist reports an error, which
    // is fine here.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
  }
}

struct Case {
  std::optional<DWORD> text_scale_factor;
  std::optional<DWORD> enable_transparency;
  std::optional<DWORD> apps_use_light_theme;
  int text_scale_percent;  // expected, x 100
  bool transparency;
  bool dark;
};

}  // namespace

TEST(WinAppearance, ReadsTheUsersRegistryValues) {
  // The rows cover missing values, plain ones, a scale above the range (250 gives 225) and one
  // below it (50 gives 100). The 7 and the 2 show that nonzero values other than 1 still mean
  // transparent and light.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, 100, true, false},
      {150, 0, 0, 150, false, true},
      {250, 1, 1, 225, true, false},
      {50, 7, 2, 100, true, false},
  };
  for (const Case& c : cases) {
    set_value(kAccessibility, L"TextScaleFactor", c.text_scale_factor);
    set_value(kPersonalize, L"EnableTransparency", c.enable_transparency);
    set_value(kPersonalize, L"AppsUseLightTheme", c.apps_use_light_theme);
    const RegistryAppearance appearance = read_registry_appearance();
    // Adding 0.5 rounds to the nearest integer; the cast alone would cut a product just below 150
    // to 149.
    EXPECT_EQ(static_cast<int>(appearance.text_scale * 100.0F + 0.5F), c.text_scale_percent);
    EXPECT_EQ(appearance.transparency, c.transparency);
    EXPECT_EQ(appearance.dark, c.dark);
  }
  set_value(kAccessibility, L"TextScaleFactor", std::nullopt);
  set_value(kPersonalize, L"EnableTransparency", std::nullopt);
  set_value(kPersonalize, L"AppsUseLightTheme", std::nullopt);
}

TEST(WinAppearance, IgnoresValuesOfTheWrongType) {
  const wchar_t text[] = L"0";
  // sizeof counts the terminating null, which belongs to the data of a REG_SZ value.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_SZ, text,
                            sizeof text),
            LONG{ERROR_SUCCESS});
  EXPECT_EQ(read_registry_appearance().dark, false);
  set_value(kPersonalize, L"AppsUseLightTheme", std::nullopt);
}

namespace {

// Switches high contrast on or off for this session; false when the system
// refuses.
bool set_high_contrast(bool on) {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  contrast.dwFlags = on ? HCF_HIGHCONTRASTON : 0;
  return SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE;
}

bool set_client_area_animation(bool on) {
  // This parameter takes the switch in the pointer argument itself, not the address of a BOOL.
  return SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                               reinterpret_cast<void*>(static_cast<UINT_PTR>(on ? 1 : 0)),
                               0) != FALSE;
}

}  // namespace

TEST(WinAppearance, FollowsTheHighContrastSwitch) {
  const bool before = read_accessibility_switches().high_contrast;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    if (!set_high_contrast(on))
      GTEST_SKIP() << "the system does not let SPI_SETHIGHCONTRAST set it";
    EXPECT_EQ(read_accessibility_switches().high_contrast, on);
  }
  set_high_contrast(before);
}

TEST(WinAppearance, FollowsTheClientAreaAnimationSwitch) {
  const bool before_off = read_accessibility_switches().animations_off;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(set_client_area_animation(on));
    EXPECT_EQ(read_accessibility_switches().animations_off, !on);
  }
  // Negated because the setter takes "on" while the reader reports "off".
  set_client_area_animation(!before_off);
}
