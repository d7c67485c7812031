/*
 * Routes one settings event to the desktop parts it concerns. The patch only decides which targets
 * run; the values they receive are read from the full settings in the event. Targets run
 * synchronously in the order written here, and several matching keys of one group still give a
 * single call.
 */
#include "app/platform/settings_dispatch.h"

#include <initializer_list>
#include <string_view>

#include "core/json/dotted_path.h"

namespace sv::app::platform {

void platform_settings_changed(const core::root::core_event::SettingsUpdated& event,
                               const SettingsDispatchTargets& targets) {
  if (!event.settings) return;
  const core::settings::Settings& settings = *event.settings;
  const core::json::Document* patch = event.delta.get();
  // One matching key is enough. A null patch is handed on as it is, so the reset case rests on
  // json_has_dotted_path's answer for null.
  const auto touches = [patch](std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
      if (core::json::json_has_dotted_path(patch, key)) return true;
    }
    return false;
  };
  // Calling an empty std::function would throw std::bad_function_call, hence the test.
  const auto call = [](const auto& target, const auto&... arguments) {
    if (target) target(arguments...);
  };

  if (touches({"shortcuts.panel"})) call(targets.panel_key_bindings, settings);
  if (touches({"clipboard.display.layout"})) {
    call(targets.set_layout,
         settings.clipboard.display.layout == core::settings::PanelLayout::Split);
  }
  if (touches({"shortcuts.openClipboard", "shortcuts.openPreference", "shortcuts.pastePlain",
               "shortcuts.quickPaste"})) {
    call(targets.register_hotkeys, settings.shortcuts);
  }
  if (touches({"shortcuts.pauseInFullscreen", "shortcuts.pauseAppIds"})) {
    call(targets.start_trigger_pause, settings.shortcuts);
  }
  const bool theme = touches({"appearance.theme"});
  const bool language = touches({"appearance.language"});
  if (language) call(targets.apply_message_language, settings.appearance.language);
  if (theme) call(targets.theme_set_mode, settings.appearance.theme);
  // The tray depends on both keys, so a patch with language and trayIcon rebuilds it once, after
  // the message language is applied.
  if (language || touches({"general.trayIcon"})) {
    call(targets.tray, settings.appearance.language == core::InterfaceLanguage::EnUS,
         settings.general.tray_icon);
  }
  if (touches({"general.autoStart"})) call(targets.autostart, settings.general.auto_start);
  if (touches({"general.runAsAdmin"})) call(targets.admin_task, settings.general.run_as_admin);
  if (touches({"shortcuts.winV", "shortcuts.mouseTrigger", "shortcuts.doubleTap"})) {
    call(targets.apply_mouse_triggers, settings.shortcuts);
  }
  // A theme change alone also refreshes the material, after theme_set_mode, because the window
  // state includes the dark flag.
  if (touches({"appearance.material"}) || theme) call(targets.material_refresh);
}

}  // namespace sv::app::platform
