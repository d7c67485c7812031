#include "app/platform/material.h"

#include <gtest/gtest.h>

#include "testing/captured_log.h"

namespace sv::app::platform {
namespace {

using core::settings::MaterialChoice;
using core::settings::ThemeChoice;

MaterialRequest request(MaterialChoice material, ThemeChoice theme, std::uint32_t build) {
  MaterialRequest r;
  r.appearance.material = material;
  r.appearance.theme = theme;
  r.windows_build = build;
  return r;
}

TEST(MaterialRefresh, LogsOnlyChangesOfTheState) {
  testing::CapturedLog log;
  std::optional<os::WindowMaterialState> current;
  EXPECT_TRUE(
      material_refresh(request(MaterialChoice::Acrylic, ThemeChoice::Dark, 19045), current));
  EXPECT_EQ(current,
            (os::WindowMaterialState{true, os::MaterialKind::Acrylic, os::MaterialKind::Acrylic}));
  EXPECT_FALSE(
      material_refresh(request(MaterialChoice::Acrylic, ThemeChoice::Dark, 19045), current));
  // Crash-degraded: opaque whatever is requested.
  MaterialRequest degraded = request(MaterialChoice::Acrylic, ThemeChoice::Dark, 19045);
  degraded.crash_degraded = true;
  EXPECT_TRUE(material_refresh(degraded, current));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "INFO Skelvoran::platform::material window material: {dark: true, requested: "
                "acrylic, effective: acrylic}",
                "INFO Skelvoran::platform::material window material: {dark: true, requested: "
                "acrylic, effective: default}"}));
}

TEST(MaterialRefresh, WithoutWindowsTheMaterialIsNeverInEffect) {
  std::optional<os::WindowMaterialState> current;
  MaterialRequest linux_desktop = request(MaterialChoice::Mica, ThemeChoice::Auto, 0);
  linux_desktop.signals = os::MaterialSignals{true, false, true};
  material_refresh(linux_desktop, current);
  EXPECT_EQ(current,
            (os::WindowMaterialState{true, os::MaterialKind::Mica, os::MaterialKind::Default}));
}

}  // namespace
}  // namespace sv::app::platform
