#include "os/win/foreground.h"

#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::os::win {
bool set_foreground_window_confirmed(HWND window) {
  return SetForegroundWindow(window) != FALSE && GetForegroundWindow() == window;
}

void take_foreground(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  if (set_foreground_window_confirmed(window)) return;
  core::log::debug(core::log::target::kOsWinForeground,
                   "the window could not be brought to the front");
}

}  // namespace sv::os::win
