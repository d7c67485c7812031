/*
 * Turns the desktop's monitors into plain areas and hands them to the window state store, which
 * converts the entries left by 1.x. The caller gets no result back: success and failure differ
 * only in the log line. The store must already be loaded, since it is first asked whether such
 * entries are pending.
 */
#include "app/platform/window_state.h"

#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::platform {
std::vector<core::window_state::MonitorArea> monitor_areas(
    std::span<const os::MonitorInfo> monitors) {
  std::vector<core::window_state::MonitorArea> areas;
  areas.reserve(monitors.size());
  for (const os::MonitorInfo& monitor : monitors) {
    // Widening the first operand makes the whole subtraction 64-bit, so edges far apart cannot
    // overflow. A right edge of 5 with a left edge of 10 gives -5, which becomes 0 below instead
    // of a huge unsigned width.
    const std::int64_t width = std::int64_t{monitor.monitor.right} - monitor.monitor.left;
    const std::int64_t height = std::int64_t{monitor.monitor.bottom} - monitor.monitor.top;
    areas.push_back({static_cast<double>(monitor.dpi) / 96.0, monitor.monitor.left,
                     monitor.monitor.top, width < 1 ? 0U : static_cast<std::uint32_t>(width),
                     height < 1 ? 0U : static_cast<std::uint32_t>(height)});
  }
  return areas;
}

void convert_legacy_window_state(core::window_state::WindowStateStore& store,
                                 std::span<const os::MonitorInfo> monitors) {
  // Keeps every start without 1.x entries silent in the log.
  if (!core::window_state::window_state_has_legacy(store)) return;
  const std::vector<core::window_state::MonitorArea> areas = monitor_areas(monitors);
  const Result<std::size_t> converted =
      core::window_state::window_state_migrate_legacy(store, areas);
  if (!converted) {
    core::log::warn(core::log::target::kPlatformWindowState,
                    "the 1.x window state could not be converted: {}", converted.error().full());
    return;
  }
  core::log::info(core::log::target::kPlatformWindowState,
                  "converted {} window state(s) from 1.x with {} monitor(s)", *converted,
                  areas.size());
}

}  // namespace sv::app::platform
