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
// The trigger hook (thread "keyboard-trigger-hook") reads XInput2 raw key
// events of every keyboard on a third connection: they feed the double-tap
// detector, and the Ctrl state is reported to the panel while it captures.
// Events of the XTest device are injected ones and never count, unless the
// platform self-test accepts them.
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

class Keyboard final : public KeyboardLayer {
 public:
  // Connects to `display_name` (or $DISPLAY) and starts the hook thread.
  static Result<std::unique_ptr<Keyboard>> open(const std::string& display_name = {});
  ~Keyboard() override;

  // Captures the hook keys for the panel and the window that was in front.
  Result<void> hook_start(std::uint64_t panel, std::uint64_t target) override;
  // Ends the capture; keys held now still have their releases swallowed.
  void hook_stop() override;
  [[nodiscard]] bool hook_active() const { return active_; }
  [[nodiscard]] bool panel_hook_installed() const override { return active_; }
  [[nodiscard]] bool trigger_hook_running() const override { return raw_running_; }

  // Sends the steps as XTest input, in one go.
  Result<void> send_key_sequence(std::span<const KeyStep> steps) override;
  // Whether any of the keys (or modifier keys) is held now.
  [[nodiscard]] bool any_key_down(std::span<const KeyStep> keys) override;

 private:
  Keyboard(std::unique_ptr<Connection> hook, std::unique_ptr<Connection> input,
           std::unique_ptr<Connection> raw);
  void run();
  Result<void> select_raw_events();
  void run_raw();
  void handle_raw(const xcb_ge_generic_event_t& event);
  void handle_press(const xcb_key_press_event_t& event);
  void handle_release(const xcb_key_press_event_t& event);
  [[nodiscard]] bool foreground_is_own_window();
  [[nodiscard]] std::vector<xcb_keycode_t> step_keycodes(const KeyStep& step);

  std::unique_ptr<Connection> hook_connection_;
  std::unique_ptr<Connection> input_connection_;
  std::unique_ptr<Connection> raw_connection_;
  KeyGrabs grabs_;
  std::unique_ptr<KeyGrabs> raw_keys_;  // keycodes of the raw events
  EventPump pump_;
  EventPump raw_pump_;
  std::uint8_t xinput_opcode_ = 0;
  std::vector<std::uint16_t> xtest_devices_;
  std::atomic<bool> control_held_{false};
  std::thread raw_thread_;
  std::atomic<bool> raw_running_{false};  // the trigger hook thread reads events
  std::mutex mutex_;                      // the windows and the grab set
  xcb_window_t panel_ = 0;
  xcb_window_t target_ = 0;
  std::atomic<bool> active_{false};
  std::array<bool, 256> swallowed_{};
  std::thread thread_;
};

}  // namespace sv::os::x11
