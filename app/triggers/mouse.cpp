/*
 * Links the mouse hook and the panel in both directions. Hook events arrive through the sink and
 * leave as panel commands, while the panel's visibility and the trigger settings are passed back
 * to the hook. Errors from the hook are logged here and not returned, so callers carry on without
 * mouse triggers.
 */
#include "app/triggers/mouse.h"

#include "app/commands/panel_commands.h"
#include "app/clipboard/view/panel_window.h"
#include "core/log/log.h"

namespace sv::app::triggers {

void send_mouse_hook_event(const os::MouseHookEvent& event) {
  using panel::PanelTrigger;
  using panel::TriggerSource;
  switch (event.kind) {
    case os::MouseHookEventKind::Trigger:
      panel::send_panel_command(
          panel::command::Toggle{PanelTrigger::with_instant_now(TriggerSource::MouseButton)});
      break;
    case os::MouseHookEventKind::PanelClick:
      panel::send_panel_command(panel::command::SetInputCapture{true});
      break;
    // Both cases send the same Hide, so the panel is told `OutsideClick` even when the foreground
    // left without a click.
    case os::MouseHookEventKind::ClickOutside:
    case os::MouseHookEventKind::ForegroundLeft:
      panel::send_panel_command(
          panel::command::Hide{PanelTrigger::with_instant_now(TriggerSource::OutsideClick)});
      break;
  }
}

void install_mouse_hook(platform::Desktop& desktop) {
  if (auto set = os::mouse_sink().set(send_mouse_hook_event); !set) {
    core::log::error(kMouseTarget, "mouse triggers cannot reach the panel: {}", set.error().full());
  }
  // Set even when the sink was refused: that failure is logged and does not end the setup.
  os::mouse_hook().set_starter(desktop.mouse_hook_starter());
}

void mouse_watch_panel(bool visible) {
  auto watched = os::mouse_hook().watch_outside_clicks(visible);
  if (!watched && visible) {
    core::log::error(panel::kNativeTarget, "mouse hook is unavailable: {}", watched.error().full());
  }
}

void apply_mouse_triggers(DesktopKeys& keys, const core::settings::Shortcuts& shortcuts) {
  keys.apply_keyboard_triggers(shortcuts);
  // Reports the setting that was asked for; the call above returns no result to log.
  core::log::info(kMouseTarget, "Win+V takeover {}", shortcuts.win_v ? "on" : "off");
  const os::MouseButton button = os::mouse_button_of(shortcuts.mouse_trigger);
  if (auto set = os::mouse_hook().set_trigger(button); !set) {
    core::log::error(kMouseTarget, "mouse trigger could not be switched: {}", set.error().full());
  } else {
    core::log::info(kMouseTarget, "mouse trigger: {}", os::mouse_trigger_debug_form(button));
  }
}

}  // namespace sv::app::triggers
