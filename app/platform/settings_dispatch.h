#pragma once

// The desktop glue follows every settings change without a restart: the
// patch's dotted key paths decide which parts are applied again, each once,
// in a fixed order. A part whose target this process lacks (no panel, no
// hotkeys) is an empty function and is skipped.

#include <functional>

#include "core/root/events.h"
#include "core/settings/settings.h"

namespace sv::app::platform {

struct SettingsDispatchTargets {
  std::function<void(const core::settings::Settings&)> panel_key_bindings;
  std::function<void(bool wide)> set_layout;
  std::function<void(const core::settings::Shortcuts&)> register_hotkeys;
  std::function<void(const core::settings::Shortcuts&)> start_trigger_pause;
  std::function<void(core::InterfaceLanguage)> apply_message_language;
  std::function<void(core::settings::ThemeChoice)> theme_set_mode;
  std::function<void(bool on)> autostart;
  std::function<void(bool run_as_admin)> admin_task;
  // The tray menu in the language (english or not) and the icon's visibility.
  std::function<void(bool english, bool visible)> tray;
  std::function<void(const core::settings::Shortcuts&)> apply_mouse_triggers;
  std::function<void()> material_refresh;
};

// Applies one SettingsUpdated event. A patch that sets a value equal to the
// old one still applies its part; no patch at all (a reset) touches every
// part.
void platform_settings_changed(const core::root::core_event::SettingsUpdated& event,
                               const SettingsDispatchTargets& targets);

}  // namespace sv::app::platform
