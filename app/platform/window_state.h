#pragma once

// The one-time conversion of the 1.x release's window positions (physical
// pixels) into the current geometry (logical pixels with their scale), with
// the monitors of this desktop.

#include <span>
#include <vector>

#include "core/window_state/records.h"
#include "core/window_state/store.h"
#include "os/panel_geometry.h"

namespace sv::app::platform {

// The monitor areas of the conversion, in the order given: the monitor
// rectangle with its DPI / 96 as the scale; a side below 1 counts as 0.
[[nodiscard]] std::vector<core::window_state::MonitorArea> monitor_areas(
    std::span<const os::MonitorInfo> monitors);

// Converts the pending 1.x entries once, when there are any, and logs the
// outcome; a failed save keeps them for the next start.
void convert_legacy_window_state(core::window_state::WindowStateStore& store,
                                 std::span<const os::MonitorInfo> monitors);

}  // namespace sv::app::platform
