/*
 * Reports how long the user has given no input, but only while this process shows no window.
 * EnumWindows hands the top-level windows to find_visible_own_window, which notes a match in the
 * OwnWindowSearch passed through LPARAM; the last input time is read only if none matched.
 */
#include "os/idle.h"

#include <windows.h>

#include "core/log/log.h"
#include "os/win/os_error.h"

namespace sv::os {
namespace {

struct OwnWindowSearch {
  DWORD process = 0;
  bool visible = false;
};

BOOL CALLBACK find_visible_own_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<OwnWindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || !IsWindowVisible(window)) return TRUE;
  search->visible = true;
  return FALSE;  // found: the enumeration ends here
}

}  // namespace

std::optional<std::chrono::milliseconds> user_idle_time() {
  OwnWindowSearch search{GetCurrentProcessId()};
  // EnumWindows also answers FALSE when the callback ended it.
  if (!EnumWindows(find_visible_own_window, reinterpret_cast<LPARAM>(&search)) && !search.visible) {
    core::log::warn(kIdleTarget, "could not enumerate application windows: {}",
                    win::last_os_error("EnumWindows").message());
    return std::nullopt;
  }
  if (search.visible) return std::nullopt;
  LASTINPUTINFO input{sizeof(LASTINPUTINFO), 0};
  if (!GetLastInputInfo(&input)) {
    core::log::warn(kIdleTarget, "system idle time is unavailable: {}",
                    win::last_os_error("GetLastInputInfo").message());
    return std::nullopt;
  }
  // Both values are 32-bit millisecond counts since system start, which wrap after about 49.7
  // days, so ticks_between forms the difference.
  return std::chrono::milliseconds(ticks_between(input.dwTime, GetTickCount()));
}

}  // namespace sv::os
