/*
 * Turns keyboard hook events, global hotkeys and trigger pauses into calls of the application's
 * actions. The sinks may be called on other threads, so apart from the masking of a modifier
 * release they only queue a call to this object's thread, guarded by a shared flag that the
 * destructor clears. Pause and suspension are separate states: when either one ends, the shortcuts
 * are registered again only if the other does not hold. Until the hotkeys have started, or when
 * their start failed, the methods that change registrations leave them alone.
 */
#include "app/triggers/keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <system_error>

#include <fmt/format.h>

#include "app/probe/probe_log.h"
#include "core/clipboard/app_id.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/runtime/thread_name.h"
#include "ui/key_event_chord.h"

namespace sv::app::triggers {
namespace {

constexpr std::string_view kPlatformTarget = "Skelvoran::platform";
constexpr std::string_view kKeyboardTarget = "Skelvoran::platform::keyboard";
constexpr std::string_view kPauseTarget = "Skelvoran::platform::trigger_pause";

}  // namespace

DesktopKeys::DesktopKeys(platform::Desktop& desktop, KeyActions actions,
                         std::function<std::optional<core::settings::Shortcuts>()> settings,
                         QObject* parent)
    : QObject(parent),
      desktop_(desktop),
      actions_(std::move(actions)),
      settings_(std::move(settings)) {}

// Clearing the flag first turns calls that are still queued into no-ops and makes the sinks, which
// stay installed, stop posting.
DesktopKeys::~DesktopKeys() {
  *alive_ = false;
  pause_watcher_.reset();
  if (hotkeys_) hotkeys_->unregister_all();
  // Closed before the join, since the bridge thread loops on this service through a plain pointer.
  // The join is needed because destroying a std::thread that is still joinable terminates the
  // process.
  if (service_) service_->close();
  if (bridge_.joinable()) bridge_.join();
}

// On failure keyboard_ stays null; the later steps test for that and go on without the hook.
void DesktopKeys::start_keyboard() {
  if (auto keyboard = desktop_.start_keyboard(); !keyboard) {
    core::log::error(kKeyboardTarget, "the keyboard layer is unavailable: {}",
                     keyboard.error().full());
  } else {
    keyboard_ = std::move(*keyboard);
  }
}

void DesktopKeys::install_hook_sinks(QWidget* panel, bool accept_probe_events) {
  // The sinks outlive this object: they post only while it lives.
  const auto post = [alive = alive_,
                     self = QPointer<DesktopKeys>(this)](std::function<void()> call) {
    // Tested here before posting and again on delivery, because the destructor can run between the
    // two. The posted calls use `this` only after that second test.
    if (!*alive || !self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [alive, call = std::move(call)] {
          if (*alive) call();
        },
        Qt::QueuedConnection);
  };
  if (auto set = os::key_sink().set([this, post](os::HookKeyEvent event) {
        post([this, event] { deliver_hook_key(event); });
      });
      !set) {
    core::log::error(kKeyboardTarget, "keyboard hook events cannot be delivered: {}",
                     set.error().full());
  } else if (panel == nullptr) {
    // Logged only when the sink itself was set. The remaining sinks are installed in either case,
    // as they go through the actions and not through the panel window.
    core::log::error(kKeyboardTarget, "keyboard hook events have no panel window to go to");
  }
  panel_ = panel;
  if (auto set = os::win_v_sink().set([this, post] { post([this] { actions_.panel("win-v"); }); });
      !set) {
    core::log::error("Skelvoran::platform::mouse", "Win+V cannot open the panel: {}",
                     set.error().full());
  }
  if (auto set = os::double_tap_sink().set(
          [this, post] { post([this] { actions_.panel("double-tap"); }); });
      !set) {
    core::log::error("Skelvoran::platform::mouse", "double-tap cannot toggle the panel: {}",
                     set.error().full());
  }
  // The flag is only ever raised here; passing false leaves it as it was.
  if (accept_probe_events) os::trigger_flags().accept_probe_events = true;
}

void DesktopKeys::apply_keyboard_triggers(const core::settings::Shortcuts& shortcuts) {
  os::double_tap_detector().configure(shortcuts.double_tap.key, shortcuts.double_tap.side);
  os::trigger_flags().win_v_enabled = shortcuts.win_v;
  // After the flags: a hook that starts finds them set, and one that stays
  // a moment longer for a key it is handling already leaves it alone.
  const bool wanted = os::trigger_hook_wanted(shortcuts);
  if (keyboard_) {
    if (auto applied = keyboard_->want_trigger_hook(wanted); !applied) {
      core::log::error(kKeyboardTarget, "the double tap and Win+V are unavailable: {}",
                       applied.error().full());
    }
  }
  // "wanted" is what the settings ask for and "hook" is what really runs. They differ, for
  // example, when a trigger is enabled but the keyboard layer did not start: true and false.
  probe::probe_log_event(
      "keyboard_triggers",
      fmt::format(R"(,"win_v":{},"double_tap":"{}","wanted":{},"hook":{})", shortcuts.win_v,
                  core::json::enum_name(shortcuts.double_tap.key), wanted,
                  keyboard_ != nullptr && keyboard_->trigger_hook_running()));
}

// Replays a hook event as Qt key events inside the panel; without a panel the event is dropped.
void DesktopKeys::deliver_hook_key(const os::HookKeyEvent& event) {
  if (!panel_) return;
  // Within a window, focusWidget() names the child that would take the focus even while the window
  // is not active. The panel itself is the fallback when no child has it.
  QWidget* target = panel_->focusWidget() ? panel_->focusWidget() : panel_.data();
  bool handled = false;
  std::string fields;
  if (const auto* key = std::get_if<os::HookKeyPress>(&event)) {
    namespace mod = core::settings::modifier;
    core::settings::KeyChord chord{key->key, 0};
    if (key->control) chord.modifiers |= mod::kControl;
    if (key->shift) chord.modifiers |= mod::kShift;
    // Up becomes a KeyRelease, and every other phase a KeyPress, with the last argument true only
    // for Repeat. A repeated key with Control and Shift held is thus a KeyPress carrying both
    // modifiers.
    QKeyEvent qt_event = ui::key_event_for_chord(
        key->phase == os::KeyPhase::Up ? QEvent::KeyRelease : QEvent::KeyPress, chord,
        key->phase == os::KeyPhase::Repeat);
    // The keymap claims its keys on the shortcut override, as for typed keys.
    QKeyEvent override_event(QEvent::ShortcutOverride, qt_event.key(), qt_event.modifiers(),
                             qt_event.text(), qt_event.isAutoRepeat());
    QApplication::sendEvent(target, &override_event);
    // sendEvent delivers before it returns, so the events can live on the stack. The key event is
    // sent whatever became of the override, and the result goes only into the probe log.
    handled = QApplication::sendEvent(target, &qt_event) && qt_event.isAccepted();
    fields = fmt::format(R"(,"key":"{}","phase":"{}","ctrl":{},"shift":{},"handled":{})",
                         core::settings::key_stroke_name(key->key), os::key_phase_name(key->phase),
                         key->control, key->shift, handled);
  } else {
    const bool held = std::get<os::HookControl>(event).held;
    // A press carries the Control modifier and a release carries none, so the modifiers describe
    // the state after the change.
    QKeyEvent qt_event(held ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                       held ? Qt::ControlModifier : Qt::NoModifier);
    QApplication::sendEvent(target, &qt_event);
    fields = fmt::format(R"(,"key":"control","down":{})", held);
  }
  probe::probe_log_event("hook_key", fields);
}

void DesktopKeys::start_hotkeys() {
  auto service = desktop_.start_hotkeys();
  if (!service) {
    core::log::error(kPlatformTarget, "global hotkey is unavailable: {}", service.error().full());
    return;
  }
  service_ = std::move(*service);
  hotkeys_ = std::make_unique<os::Hotkeys>(*service_, service_->win_v_is_hotkey());

  // Unlike the post of the hook sinks, this one answers whether the call was queued. True does not
  // mean that the action has run, only that the object was still there to receive it.
  const auto post = [alive = alive_,
                     self = QPointer<DesktopKeys>(this)](std::function<void()> call) {
    if (!*alive || !self) return false;
    QMetaObject::invokeMethod(
        self.data(),
        [alive, call = std::move(call)] {
          if (*alive) call();
        },
        Qt::QueuedConnection);
    return true;
  };
  // The action sinks all queue their work; the masking sink calls the service directly on the
  // thread that invokes it, without a trip through the event loop.
  os::HotkeyBridgeSinks sinks{
      .panel = [this, post] { return post([this] { actions_.panel("hotkey"); }); },
      .quick_paste =
          [this, post](int slot) { return post([this, slot] { actions_.quick_paste(slot); }); },
      .preference = [this, post] { return post([this] { actions_.preference(); }); },
      .plain_paste = [this, post] { return post([this] { actions_.plain_paste(); }); },
      .win_v = [this, post] { return post([this] { actions_.panel("win-v"); }); },
      .mask_modifier_release = [service = service_.get()] { service->mask_modifier_release(); },
  };
  try {
    bridge_ = std::thread([service = service_.get(), actions = hotkeys_->actions(), sinks] {
      core::runtime::name_current_thread("hotkey-bridge");
      os::hotkey_bridge_loop(*service, *actions, sinks);
    });
  } catch (const std::system_error& error) {
    core::log::error(kPlatformTarget, "global hotkey is unavailable: {}", error.what());
    // The hotkeys were built on the service, so they are dropped before it. With both gone, later
    // pause, suspend and resume calls find no hotkeys and skip the registration.
    hotkeys_.reset();
    service_.reset();
    return;
  }
  // Registered only once the bridge thread exists to serve the presses. Without settings nothing
  // is registered at this point.
  if (const auto shortcuts = settings_()) hotkeys_->register_hotkeys(*shortcuts);
}

void DesktopKeys::install_trigger_pause() {
  os::TriggerPause& pause = os::trigger_pause();
  pause.set_app_matcher([](const std::vector<std::string>& list, std::string_view id) {
    return core::clipboard::app_id_in_list(list, id);
  });
  // Set before the watcher starts below, so that its first change already has a receiver. The
  // notice carries no state; on_pause_changed reads it on delivery.
  if (auto set = pause.sink().set([alive = alive_, self = QPointer<DesktopKeys>(this)] {
        if (!*alive || !self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [alive, self] {
              if (*alive && self) self->on_pause_changed();
            },
            Qt::QueuedConnection);
      });
      !set) {
    core::log::error(kPauseTarget, "trigger pause notifications are unavailable: {}",
                     set.error().full());
  }
  if (const auto shortcuts = settings_()) start_trigger_pause(*shortcuts);
}

// Can be called again with new settings: a running watcher is rechecked or stopped, and a missing
// one is started if wanted. One listed app is enough to want it, even with the fullscreen pause
// off.
void DesktopKeys::start_trigger_pause(const core::settings::Shortcuts& shortcuts) {
  os::TriggerPause& pause = os::trigger_pause();
  const bool wanted = shortcuts.pause_in_fullscreen || !shortcuts.pause_app_ids.empty();
  pause.set_pause_in_fullscreen(shortcuts.pause_in_fullscreen);
  pause.set_listed_apps(shortcuts.pause_app_ids);
  if (pause_watcher_ && wanted) {
    pause_watcher_->recheck();
  } else if (pause_watcher_) {
    // The watcher goes first, then the state it may have left is cleared. Otherwise a pause in
    // force would stay with no watcher to end it.
    pause_watcher_.reset();
    pause.set_listed_match(false);
    pause.set_paused(false, "");
  } else if (wanted) {
    auto watcher = desktop_.start_trigger_pause_watcher(pause);
    if (!watcher) {
      core::log::error(kPauseTarget, "trigger pause could not be configured: {}",
                       watcher.error().full());
      // pause_watcher_ stays null, so the next call with a pause wanted tries to start it again.
      return;
    }
    pause_watcher_ = std::move(*watcher);
  }
}

void DesktopKeys::on_pause_changed() {
  if (!hotkeys_) return;
  // Read now and not taken from the notice, so several queued changes all apply the latest state.
  const bool paused = os::trigger_pause().paused();
  hotkeys_->set_paused(paused);
  if (paused) {
    hotkeys_->unregister_all();
  } else if (!hotkeys_->suspended()) {
    // If the pause ends during a suspension, only the paused state is cleared here; hotkeys_resume
    // then registers the shortcuts.
    if (const auto shortcuts = settings_()) hotkeys_->register_hotkeys(*shortcuts);
  }
}

void DesktopKeys::hotkeys_suspend() {
  // Done before the test for hotkeys, so the shared triggers are suspended even when the hotkey
  // service never started.
  os::triggers_set_suspended(true);
  if (!hotkeys_) return;
  hotkeys_->set_suspended(true);
  hotkeys_->unregister_all();
}

void DesktopKeys::hotkeys_resume() {
  os::triggers_set_suspended(false);
  if (!hotkeys_) return;
  hotkeys_->set_suspended(false);
  // The reverse case: a resume during a pause registers nothing, and on_pause_changed does it when
  // the pause ends.
  if (hotkeys_->paused()) return;
  if (const auto shortcuts = settings_()) hotkeys_->register_hotkeys(*shortcuts);
}

// Without hotkeys there is no record to ask, so the answer is a default-constructed one.
os::HotkeyFailures DesktopKeys::hotkeys_state_snapshot() const {
  return hotkeys_ ? hotkeys_->failures() : os::HotkeyFailures{};
}

}  // namespace sv::app::triggers
