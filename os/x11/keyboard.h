#pragma once

// The keyboard layer on X11.
//
// The panel key hook (thread "keyboard-hook"): while the panel shows, the
// published hook keys are grabbed passively on the root window of a
// connection of its own, so that they reach the hook and not the focused
// application, which keeps the focus; every other key passes. A grabbed
// press is reported Down (Repeat while held), Space also reports its
// release, and a release is swallowed with its press even when the panel
// hid in between, because X keeps the keyboard grabbed until the key that
// started a passive grab is released. When the foreground has moved to a
// window other than the panel and its target, the capture ends and the key
// is typed again to that window.
//
// Synthetic keys go through XTest.

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "os/keyboard.h"
#include "os/x11/key_grabs.h"

namespace sv::os::x11 {

class Keyboard {
 public:
  // Connects to `display_name` (or $DISPLAY) and starts the hook thread.
  static Result<std::unique_ptr<Keyboard>> open(const std::string& display_name = {});
  ~Keyboard();

  // Captures the hook keys for the panel and the window that was in front.
  Result<void> hook_start(xcb_window_t panel, xcb_window_t target);
  // Ends the capture; keys held now still have their releases swallowed.
  void hook_stop();
  [[nodiscard]] bool hook_active() const { return active_; }

  // Sends the steps as XTest input, in one go.
  Result<void> send_key_sequence(std::span<const KeyStep> steps);
  // Whether any of the keys (or modifier keys) is held now.
  [[nodiscard]] bool any_key_down(std::span<const KeyStep> keys);

 private:
  explicit Keyboard(std::unique_ptr<Connection> hook, std::unique_ptr<Connection> input);
  void run();
  void handle_press(const xcb_key_press_event_t& event);
  void handle_release(const xcb_key_press_event_t& event);
  [[nodiscard]] bool foreground_is_own_window();
  [[nodiscard]] std::vector<xcb_keycode_t> step_keycodes(const KeyStep& step);

  std::unique_ptr<Connection> hook_connection_;
  std::unique_ptr<Connection> input_connection_;
  KeyGrabs grabs_;
  EventPump pump_;
  std::mutex mutex_;  // the windows and the grab set
  xcb_window_t panel_ = 0;
  xcb_window_t target_ = 0;
  std::atomic<bool> active_{false};
  std::array<bool, 256> swallowed_{};
  std::thread thread_;
};

}  // namespace sv::os::x11
