/*
 * Decides what happens to a trigger button's press and when the mouse hook thread runs.
 * PendingPress moves from Idle to Pressed when a press is swallowed, then either back to Idle as a
 * trigger on release or to Replayed when a middle press turns into a drag. MouseHook stores the
 * trigger button and the outside-click watch, and sync_locked starts or ends the thread to suit
 * them.
 */
#include "os/mouse.h"

#include <cstdlib>

namespace sv::os {

MouseButton mouse_button_of(core::settings::MouseTrigger trigger) {
  switch (trigger) {
    case core::settings::MouseTrigger::Middle:
      return MouseButton::Middle;
    case core::settings::MouseTrigger::Back:
      return MouseButton::Back;
    case core::settings::MouseTrigger::Forward:
      return MouseButton::Forward;
    case core::settings::MouseTrigger::Disabled:
      break;
  }
  return MouseButton::None;
}

std::string mouse_trigger_debug_form(MouseButton button) {
  switch (button) {
    case MouseButton::Middle:
      return "Some(Middle)";
    case MouseButton::Back:
      return "Some(Back)";
    case MouseButton::Forward:
      return "Some(Forward)";
    case MouseButton::None:
      break;
  }
  return "None";
}

Sink<MouseHookEvent>& mouse_sink() {
  static Sink<MouseHookEvent> sink("the mouse sink");
  return sink;
}

std::atomic<std::uint64_t>& keyboard_hook_target() {
  static std::atomic<std::uint64_t> target{0};
  return target;
}

bool PendingPress::press(MouseButton button, MouseButton trigger, std::int32_t x, std::int32_t y,
                         bool paused, bool own_window) {
  // Another button leaves a pending press as it is.
  if (button == MouseButton::None || button != trigger) return false;
  if (paused || (button == MouseButton::Middle && own_window)) {
    state_ = State::Idle;
    return false;
  }
  state_ = State::Pressed;
  button_ = button;
  x_ = x;
  y_ = y;
  return true;
}

PendingPress::Release PendingPress::release(MouseButton button) {
  if (button == MouseButton::None) return Release::Pass;
  if (state_ == State::Pressed && button_ == button) {
    state_ = State::Idle;
    return Release::Trigger;
  }
  // The window got the replayed press, so it must get this release too; only the state is cleared.
  if (state_ == State::Replayed && button == MouseButton::Middle) state_ = State::Idle;
  return Release::Pass;
}

bool PendingPress::move(std::int32_t x, std::int32_t y, std::int32_t drag_x, std::int32_t drag_y) {
  if (state_ != State::Pressed || button_ != MouseButton::Middle) return false;
  // With a threshold of 4, a move of 8 is still a click and 9 is a drag.
  if (std::abs(x - x_) <= 2 * drag_x && std::abs(y - y_) <= 2 * drag_y) return false;
  state_ = State::Replayed;
  return true;
}

void MouseHook::set_starter(MouseHookStarter starter) {
  const std::lock_guard lock(mutex_);
  starter_ = std::move(starter);
}

Result<void> MouseHook::set_trigger(MouseButton button) {
  const std::lock_guard lock(mutex_);
  // Stored before the sync, so a thread started there already finds the new button.
  trigger_ = static_cast<std::uint8_t>(button);
  const bool was_running = thread_ != nullptr;
  SV_TRY(sync_locked());
  // A thread that just started took the button as it started.
  if (was_running && thread_) thread_->trigger_changed();
  return {};
}

Result<void> MouseHook::watch_outside_clicks(bool on) {
  const std::lock_guard lock(mutex_);
  watching_ = on;
  return sync_locked();
}

bool MouseHook::running() const {
  const std::lock_guard lock(mutex_);
  return thread_ != nullptr;
}

void MouseHook::stop() {
  std::unique_ptr<MouseHookThread> thread;
  {
    const std::lock_guard lock(mutex_);
    // Moved out so that the thread ends after the mutex is free. The button and the watch stay
    // stored, so a later setter call can start the hook again.
    thread = std::move(thread_);
  }
}

// Callers hold mutex_. Switching from one use to the other keeps the running thread, as long as
// one of them remains.
Result<void> MouseHook::sync_locked() {
  const bool wanted = watching_ || trigger_ != 0;
  if (thread_ && !wanted) {
    thread_.reset();
  } else if (!thread_ && wanted) {
    Result<std::unique_ptr<MouseHookThread>> started =
        starter_ ? starter_() : fail("this desktop has no mouse hook");
    if (!started) {
      watching_ = false;
      trigger_ = 0;
      return fail(std::move(started).error());
    }
    thread_ = std::move(*started);
  }
  return {};
}

MouseHook& mouse_hook() {
  static MouseHook hook;
  return hook;
}

}  // namespace sv::os
