#pragma once

// The mouse hook without a platform: the trigger button and the outside-click
// watch that the UI sets, the events the hook hands to the mouse sink, the
// pending press of a trigger button (swallowed until its release, replayed
// when it turns into a middle drag), and the sync that runs the hook thread
// only while either is wanted. The hooks themselves are the backends':
// button grabs on the root window, XInput2 raw events and XTest on X11
// (os/x11/mouse.h), a low-level mouse hook and SendInput on Windows
// (os/win/mouse.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/settings/shortcuts.h"
#include "os/keyboard.h"

namespace sv::os {

// The configured trigger button: Back and Forward are the first and the
// second extra button.
enum class MouseButton : std::uint8_t { None = 0, Middle = 1, Back = 2, Forward = 3 };
[[nodiscard]] MouseButton mouse_button_of(core::settings::MouseTrigger trigger);
// "None", "Some(Middle)", "Some(Back)", "Some(Forward)".
[[nodiscard]] std::string mouse_trigger_debug_form(MouseButton button);

enum class MouseHookEventKind : std::uint8_t {
  // A left, right or middle press on a window of another process.
  ClickOutside = 0,
  // A press on the process's no-activate panel while another application
  // is in front.
  PanelClick = 1,
  // The foreground moved to a window of another process.
  ForegroundLeft = 2,
  // The trigger button was pressed and released.
  Trigger = 3,
};
struct MouseHookEvent {
  MouseHookEventKind kind = MouseHookEventKind::Trigger;
  std::int32_t x = 0;  // screen coordinates of ClickOutside and PanelClick
  std::int32_t y = 0;
  friend bool operator==(const MouseHookEvent&, const MouseHookEvent&) = default;
};

// The process's mouse sink, called on the hook thread.
[[nodiscard]] Sink<MouseHookEvent>& mouse_sink();

// The window the panel key hook captures for, kept after the capture ends
// (while the panel edits, the window it gives the foreground back to): the
// foreground moving there does not count as leaving.
[[nodiscard]] std::atomic<std::uint64_t>& keyboard_hook_target();

// The press of a trigger button that the hook holds back, for one hook
// thread. The hook asks it at each press, release and (while a middle
// press is held) motion, and does what it answers.
class PendingPress {
 public:
  enum class State : std::uint8_t { Idle, Pressed, Replayed };

  // A press of `button` (None for a button that is no trigger candidate)
  // while `trigger` is configured. True: the press is swallowed. A paused
  // trigger, or a middle press over one of the process's own windows,
  // passes.
  bool press(MouseButton button, MouseButton trigger, std::int32_t x, std::int32_t y, bool paused,
             bool own_window);
  enum class Release : std::uint8_t { Pass, Trigger };
  // A release of `button`. Trigger: the release is swallowed and the
  // trigger fires.
  Release release(MouseButton button);
  // The pointer at (x, y). True once, when a held middle press has moved
  // more than twice the drag threshold on either axis: the press is then to
  // be replayed to the window under the pointer.
  bool move(std::int32_t x, std::int32_t y, std::int32_t drag_x, std::int32_t drag_y);
  void reset() { state_ = State::Idle; }

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] MouseButton button() const { return button_; }

 private:
  State state_ = State::Idle;
  MouseButton button_ = MouseButton::None;
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
};

// A running mouse hook thread; destroying it ends the thread.
class MouseHookThread {
 public:
  virtual ~MouseHookThread() = default;
  // The trigger button changed while the thread runs.
  virtual void trigger_changed() {}
};
using MouseHookStarter = std::function<Result<std::unique_ptr<MouseHookThread>>()>;

// The process's mouse hook state: the trigger button and the outside-click
// watch (atomics that the hook thread reads), and the hook thread, which
// runs while either is set.
class MouseHook {
 public:
  // How this desktop starts its hook thread; without one every start fails.
  void set_starter(MouseHookStarter starter);

  // Store the value and bring the thread in line. A failed start clears
  // both the trigger button and the watch and answers the error.
  Result<void> set_trigger(MouseButton button);
  Result<void> watch_outside_clicks(bool on);

  [[nodiscard]] MouseButton trigger() const { return static_cast<MouseButton>(trigger_.load()); }
  [[nodiscard]] bool watching() const { return watching_; }
  [[nodiscard]] bool running() const;

  // Stops the thread (the end of the process, tests).
  void stop();

 private:
  Result<void> sync_locked();

  std::atomic<std::uint8_t> trigger_{0};
  std::atomic<bool> watching_{false};
  mutable std::mutex mutex_;
  MouseHookStarter starter_;
  std::unique_ptr<MouseHookThread> thread_;
};

[[nodiscard]] MouseHook& mouse_hook();

}  // namespace sv::os
