#pragma once

// The panel window layer on X11: a top-level window styled as a tool window
// that never takes the input focus (WM_HINTS input off), stays above other
// windows and is left out of task bars and pagers; its own move and resize
// drag instead of the window manager's, which would activate it; its
// minimum size from the scale; and the monitors with their work areas.
//
// The functions take the window of the UI framework (or any top-level
// window) and a connection to its display. Coordinates are physical pixels
// on the root window.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"
#include "os/panel_geometry.h"
#include "os/x11/connection.h"

namespace sv::os::x11 {

// Styles the window as the panel and sets its minimum size for the work
// area it lies on. Works on mapped and unmapped windows.
[[nodiscard]] Result<void> panel_install(Connection& connection, xcb_window_t window,
                                         const PanelMinimum& minimum);

// Sets the minimum size again, after a change of the scale or the monitor.
void panel_set_minimum(Connection& connection, xcb_window_t window, const PanelMinimum& minimum);

// The window's rectangle on the root window (its own area, without a frame
// the window manager may draw around it).
[[nodiscard]] Result<Rect> window_rect_checked(Connection& connection, xcb_window_t window);

[[nodiscard]] bool window_is_visible(Connection& connection, xcb_window_t window);

// Whether the window may take the input focus (WM_HINTS input).
void set_window_no_activate(Connection& connection, xcb_window_t window, bool activatable);

// Maps the window with a user time of 0, which tells the window manager not
// to focus it.
void show_window_no_activate(Connection& connection, xcb_window_t window);

// Releases a pointer grab of this connection and unmaps the window.
void hide_window_release_capture(Connection& connection, xcb_window_t window);

// The effective DPI: the Xft.dpi resource of the root window, else 96.
[[nodiscard]] std::uint32_t screen_dpi(Connection& connection);

// The monitors (RandR), each with the part of the desktop's work area
// (_NET_WORKAREA) on it; the whole screen as one monitor when RandR reports
// none. The anchor is the centre of the work rectangle.
[[nodiscard]] std::vector<MonitorInfo> enumerate_monitors(Connection& connection);

// The work rectangle of the monitor that holds most of the window (the first
// monitor when it lies on none).
[[nodiscard]] std::optional<Rect> monitor_work_area_for_window(Connection& connection,
                                                               xcb_window_t window);

// Moves and sizes the window so that it covers `target` exactly; answers the
// rectangle asked for.
[[nodiscard]] Result<Rect> panel_place_on_monitor(Connection& connection, xcb_window_t window,
                                                  const Rect& target);

// The panel's own drag: fed with the pointer events of the window, moves the
// window on a caption drag and moves the named borders on a border drag,
// never below the minimum size. The button press gives the client an
// implicit pointer grab, so the motion reaches it even outside the window.
class PanelDrag {
 public:
  PanelDrag(Connection& connection, xcb_window_t window)
      : connection_(connection), window_(window) {}

  // Starts a drag at the pointer's root position; false (and a warning) when
  // the window's rectangle cannot be read.
  bool begin(PanelHit hit, std::int32_t root_x, std::int32_t root_y, const PanelMinimum& minimum);
  // Follows the pointer while a drag is active.
  void move(std::int32_t root_x, std::int32_t root_y);
  void end() { active_ = false; }
  [[nodiscard]] bool active() const { return active_; }

  // Feeds an event of the window: a press of button 1 starts a drag when
  // `hit_at` names a hit for the position in the window, motion follows it,
  // the release ends it. Answers whether the event was the drag's.
  template <class HitAt>
  bool handle(const xcb_generic_event_t& event, HitAt hit_at, const PanelMinimum& minimum);

 private:
  Connection& connection_;
  xcb_window_t window_;
  bool active_ = false;
  PanelHit hit_ = PanelHit::Caption;
  Rect start_rect_;
  std::int32_t start_x_ = 0;
  std::int32_t start_y_ = 0;
  std::int32_t min_width_ = 1;
  std::int32_t min_height_ = 1;
};

template <class HitAt>
bool PanelDrag::handle(const xcb_generic_event_t& event, HitAt hit_at,
                       const PanelMinimum& minimum) {
  switch (event_type(event)) {
    case XCB_BUTTON_PRESS: {
      const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
      if (press.event != window_ || press.detail != 1) return false;
      const std::optional<PanelHit> hit = hit_at(press.event_x, press.event_y);
      if (!hit) return false;
      begin(*hit, press.root_x, press.root_y, minimum);
      return true;
    }
    case XCB_MOTION_NOTIFY: {
      const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
      if (motion.event != window_ || !active_) return false;
      move(motion.root_x, motion.root_y);
      return true;
    }
    case XCB_BUTTON_RELEASE: {
      const auto& release = reinterpret_cast<const xcb_button_release_event_t&>(event);
      if (release.event != window_ || release.detail != 1 || !active_) return false;
      move(release.root_x, release.root_y);
      end();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sv::os::x11
