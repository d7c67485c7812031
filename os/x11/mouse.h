#pragma once

// The mouse hook on X11 (thread "mouse-hook", on a connection of its own).
//
// The trigger button is grabbed passively on the root window, with the
// pointer frozen at the press: the hook then either swallows the press
// (the grab goes on asynchronously, so that its motion and its release come
// here) or replays it to the window under the pointer as if nothing had
// grabbed it (a paused trigger, a middle press on one of our windows). A
// swallowed middle press that moves more than twice the drag threshold is
// handed on: the button grab is lifted and XTest releases the button into
// the active grab, which ends it, and presses it again, so the application
// under the pointer gets a middle drag from here on; the grab comes back
// once that press is released.
//
// Presses of the left, right and middle buttons on other clients' windows
// (outside clicks) come as XInput2 raw events, which reach every client
// that selects them whatever grabs are active; the foreground is followed
// on _NET_ACTIVE_WINDOW.

#include <memory>
#include <string>
#include <thread>

#include "os/mouse.h"
#include "os/x11/connection.h"
#include "os/x11/key_grabs.h"

namespace sv::os::x11 {

// The X button of a trigger button: 2, 8 and 9; 0 for None.
[[nodiscard]] std::uint8_t x_button_of(MouseButton button);
// The trigger button of an X button; None for every other.
[[nodiscard]] MouseButton mouse_button_of_x(std::uint8_t button);

class X11MouseHook final : public MouseHookThread {
 public:
  // Connects to `display_name` (or $DISPLAY), grabs the current trigger
  // button of mouse_hook() and starts the thread.
  static Result<std::unique_ptr<X11MouseHook>> start(const std::string& display_name = {});
  ~X11MouseHook() override;
  void trigger_changed() override { pump_.wake(); }

 private:
  explicit X11MouseHook(std::unique_ptr<Connection> connection);
  Result<void> select_events();
  void grab_trigger();
  void run();
  void handle_press(const xcb_button_press_event_t& event);
  void handle_motion(const xcb_motion_notify_event_t& event);
  void handle_release(const xcb_button_release_event_t& event);
  void handle_raw(const xcb_ge_generic_event_t& event);
  void replay_middle_press();
  void outside_click();
  void foreground_changed();
  // The deepest window under the pointer and the pointer's position.
  struct UnderPointer {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::int32_t x = 0;
    std::int32_t y = 0;
  };
  [[nodiscard]] UnderPointer under_pointer();
  [[nodiscard]] bool own_window(xcb_window_t window);
  [[nodiscard]] bool no_activate_window(xcb_window_t window);

  std::unique_ptr<Connection> connection_;
  EventPump pump_;
  std::uint8_t xinput_opcode_ = 0;
  xcb_atom_t active_window_atom_ = XCB_ATOM_NONE;
  // The X button grabbed now (0: none).
  std::uint8_t grabbed_ = 0;
  PendingPress pending_;
  // A replay is under way: its release (into our grab) is ignored, and the
  // grab returns at the release that follows its press.
  bool replaying_ = false;
  bool replay_pressed_ = false;
  std::thread thread_;
};

}  // namespace sv::os::x11
