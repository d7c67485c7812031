#pragma once

// The window material on Win32: the Desktop Window Manager's dark frame,
// system backdrop and corners, and the composition accent policy for
// acrylic, applied to one window; and the cloaking that hides a new window
// until its first frame is drawn.

#include <windows.h>

#include <cstdint>

#include "core/error.h"
#include "os/window_material.h"

namespace sv::os::win {

// Applies the decided material to the window (the UI framework's own
// background, opaque or transparent, is the caller's).
void apply_window_material(HWND window, bool dark, MaterialKind effective, std::uint32_t build);

// SetWindowCompositionAttribute, looked up in user32.dll at every call;
// nothing happens where Windows has none.
void set_accent_policy(HWND window, std::uint32_t state, std::uint32_t flags, std::uint32_t colour);
// DwmSetWindowAttribute with a 4-byte value; a failure is logged.
void dwm_set_attribute(HWND window, DWORD attribute, std::uint32_t value);
void clear_system_backdrop(HWND window, std::uint32_t build);

// DWMWA_CLOAK on or off.
[[nodiscard]] Result<void> set_window_cloaked(HWND window, bool cloaked);

}  // namespace sv::os::win
