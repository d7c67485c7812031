#pragma once

// The panel window layer on Win32: the styles and the subclass that turn the
// UI framework's window into a floating tool window which a click never
// activates, that moves and resizes by its own mouse-capture drag instead of
// the system's modal loops (which would activate it), and that keeps its
// minimum size from the monitor's DPI and the panel's scale; and the window
// and monitor helpers that place, show and hide it. Coordinates are
// physical screen pixels.

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/error.h"
#include "os/panel_geometry.h"

namespace sv::os::win {

// Called with (message, wParam, lParam) at the start of each panel drag.
using DragStartCallback = std::function<void(UINT, WPARAM, LPARAM)>;
// Called with the system colour and setting changes the panel receives.
using SystemSettingsSink = std::function<void(UINT, WPARAM, LPARAM)>;

// Sets the styles (WS_THICKFRAME; WS_EX_TOOLWINDOW and WS_EX_NOACTIVATE, no
// WS_EX_APPWINDOW), makes the window topmost and installs the subclass with
// its state under the window property "SkelvoranPanelState".
[[nodiscard]] Result<void> panel_install_subclass(HWND window, const PanelMinimum& minimum);

// Writes the minimum size and scale of an installed panel.
[[nodiscard]] Result<void> panel_set_minimum(HWND window, const PanelMinimum& minimum);
// Sets or clears the drag-start callback; refused while the callback runs.
[[nodiscard]] Result<void> panel_set_drag_start(HWND window, DragStartCallback callback);

struct PanelActivationStats {
  std::uint64_t activations = 0;
  std::uint64_t phantom_activations = 0;
  // Replies of the UI framework to WM_MOUSEACTIVATE: slot 0 for other
  // values, 1 to 4 for MA_ACTIVATE to MA_NOACTIVATEANDEAT.
  std::array<std::uint64_t, 5> mouse_activate_replies{};
  std::uint64_t mouse_activate_overrides = 0;
};
[[nodiscard]] PanelActivationStats panel_activation_stats();

// Installs the process's one system settings sink; a second installation
// fails with "the system settings sink is already set".
[[nodiscard]] Result<void> install_system_settings_sink(SystemSettingsSink sink);

[[nodiscard]] bool window_is_visible(HWND window);
[[nodiscard]] Result<Rect> window_rect_checked(HWND window);
[[nodiscard]] Result<Rect> window_client_rect_on_screen(HWND window);
// The work rectangle of the monitor nearest to the window.
[[nodiscard]] std::optional<Rect> monitor_info_for_window(HWND window);
// The effective DPI of the monitor nearest to the window; 96 when unknown.
[[nodiscard]] std::uint32_t window_dpi(HWND window);
[[nodiscard]] Result<void> set_window_pos_topmost(HWND window, bool topmost, int x, int y,
                                                  int width, int height, UINT flags);
void set_window_no_activate(HWND window, bool activatable);
void show_window_no_activate(HWND window);
void hide_window_release_capture(HWND window);

// Makes the window's client area cover `target_client` exactly. On a monitor
// of another DPI than `target_dpi` the window is first only moved there, and
// a failure is answered: the framework rescales it, and the caller places it
// again.
[[nodiscard]] Result<Rect> panel_place_on_monitor(HWND window, const Rect& target_client,
                                                  std::uint32_t target_dpi);
// Makes the window's client area cover `target_client`, above the others
// and without activation, moving it to the monitor of `target_dpi` first
// when it is on another; answers the client rectangle it got. The hover
// preview beside the panel is placed so.
[[nodiscard]] Result<Rect> place_window_client_rect(HWND window, const Rect& target_client,
                                                    std::uint32_t target_dpi);

[[nodiscard]] Result<MonitorInfo> monitor_work_area(HMONITOR monitor, std::int32_t anchor_x,
                                                    std::int32_t anchor_y);
[[nodiscard]] std::vector<MonitorInfo> enumerate_monitors();

}  // namespace sv::os::win
