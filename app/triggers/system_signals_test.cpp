// The system signals: readings to signals, and when a new reading counts as
// a change.

#include "app/triggers/system_signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sv::app::triggers {
namespace {

// Runs `system_signals_of` over a table of readings. A field that a case leaves out stays
// unreadable or off, so the expected values also check the defaults: scale 1.0, transparency on,
// light.
TEST(SystemSignals, ReadingsClampTheScaleAndDefaultToLightWithTransparency) {
  struct Case {
    const char* name;
    SystemReadings readings;
    bool degraded;
    std::optional<double> override_scale;
    double scale;
    bool reduce_motion;
    bool transparency;
    bool dark;
  };
  // In the override case 1.5 must win over the reading of 1.25. The NaN override must end at 1.0,
  // since an override passes through the same NaN check and clamp as a reading.
  const Case cases[] = {
      {"nothing readable", {}, false, std::nullopt, 1.0, false, true, false},
      {"2.5 is clamped", {.text_scale = 2.5}, false, std::nullopt, 2.25, false, true, false},
      {"0.5 is clamped", {.text_scale = 0.5}, false, std::nullopt, 1.0, false, true, false},
      {"self-test override", {.text_scale = 1.25}, false, 1.5, 1.5, false, true, false},
      {"NaN override", {}, false, std::nan(""), 1.0, false, true, false},
      {"degraded reduces motion", {}, true, std::nullopt, 1.0, true, true, false},
      {"dark, no transparency",
       {.animations_off = true, .transparency = false, .dark = true},
       false,
       std::nullopt,
       1.0,
       true,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SystemSignals s = system_signals_of(c.readings, c.degraded, c.override_scale);
    // Exact comparison works because the scale is either passed through or replaced by a bound,
    // never computed.
    EXPECT_EQ(s.text_scale, c.scale);
    EXPECT_EQ(s.reduce_motion, c.reduce_motion);
    EXPECT_EQ(s.transparency, c.transparency);
    EXPECT_EQ(s.dark, c.dark);
  }
}

TEST(SystemSignals, ChangesAreComparedFieldByField) {
  const SystemSignals base;
  EXPECT_TRUE(signals_differ(base, std::nullopt));
  EXPECT_FALSE(signals_differ(base, base));
  SystemSignals dark = base;
  dark.dark = true;
  EXPECT_TRUE(signals_differ(dark, base));
  SystemSignals nan = base;
  nan.text_scale = std::nan("");
  // The same object stands on both sides: NaN is unequal even to itself, so such a snapshot would
  // count as changed at each comparison.
  EXPECT_TRUE(signals_differ(nan, nan));
  // The scale must read "1.0", although plain formatting of the double gives "1".
  EXPECT_EQ(debug_form(base),
            "SystemSignals { text_scale: 1.0, high_contrast: false, reduce_motion: false, "
            "transparency: true, dark: false }");
}

}  // namespace
}  // namespace sv::app::triggers
