/*
 * Checks how a material request becomes a window state and how that state reaches open windows.
 * The refresh tests pass one optional state through successive material_refresh calls, so each
 * result depends on the call before it. The window test skips requests and feeds ready-made states
 * to MaterialWindows, whose callbacks record the effective kind they receive.
 */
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
  // Starts empty, so the first refresh counts as a change even though nothing was applied before.
  std::optional<os::WindowMaterialState> current;
  EXPECT_TRUE(
      material_refresh(request(MaterialChoice::Acrylic, ThemeChoice::Dark, 19045), current));
  EXPECT_EQ(current,
            (os::WindowMaterialState{true, os::MaterialKind::Acrylic, os::MaterialKind::Acrylic}));
  // The same request again yields an equal state, so it returns false and adds no log line: three
  // calls leave two lines.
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
  // With build 0 the requested Mica stays in the state while the effective kind falls to Default.
  MaterialRequest linux_desktop = request(MaterialChoice::Mica, ThemeChoice::Auto, 0);
  linux_desktop.signals = os::MaterialSignals{true, false, true};
  material_refresh(linux_desktop, current);
  EXPECT_EQ(current,
            (os::WindowMaterialState{true, os::MaterialKind::Mica, os::MaterialKind::Default}));
}

// Windows registered before the first refresh get the state with it; a
// window registered again is applied once per refresh; a window gone leaves.
TEST(MaterialWindows, FollowTheStateWhileTheyAreOpen) {
  struct Window {
    bool open = true;
    std::vector<os::MaterialKind> applied;
  };
  Window first;
  Window second;
  // The returned bool tells MaterialWindows whether to keep the window; false drops its id from
  // windows().
  const auto apply_to = [](Window& window) {
    return [&window](const os::WindowMaterialState& state) {
      if (!window.open) return false;
      window.applied.push_back(state.effective);
      return true;
    };
  };
  const os::WindowMaterialState mica{false, os::MaterialKind::Mica, os::MaterialKind::Mica};
  const os::WindowMaterialState opaque{false, os::MaterialKind::Mica, os::MaterialKind::Default};
  MaterialWindows windows;
  // With no state yet nothing is applied here; the first Mica comes from apply(mica).
  windows.track(1, apply_to(first), std::nullopt);
  windows.track(1, apply_to(first), std::nullopt);
  windows.apply(mica);
  // A state passed to track is applied at once, so second records Mica here and Default from
  // apply(opaque).
  windows.track(2, apply_to(second), mica);
  EXPECT_EQ(windows.windows(), (std::vector<std::uint64_t>{1, 2}));
  first.open = false;
  windows.apply(opaque);
  EXPECT_EQ(first.applied, (std::vector{os::MaterialKind::Mica}));
  EXPECT_EQ(second.applied, (std::vector{os::MaterialKind::Mica, os::MaterialKind::Default}));
  EXPECT_EQ(windows.windows(), (std::vector<std::uint64_t>{2}));
}

}  // namespace
}  // namespace sv::app::platform
