#pragma once

// The preferences window's opener: the one place that opens the window or
// brings it forward. The tray, the open-preferences hotkey, a second launch
// and the panel reach it through show_preferences_window; at most one
// preferences window exists, held by the PreferencesWindow global.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/platform/host_requests.h"
#include "app/preferences/view/preferences_view.h"
#include "core/error.h"
#include "os/hotkeys.h"

namespace sv::app::preferences {

// What the global triggers' hooks do at this moment, for a problem report.
struct TriggerHookStates {
  bool paused = false;  // full screen or a listed application in front
  bool keyboard_trigger_running = false;
  bool panel_shown = false;
  bool panel_keyboard_installed = false;
  bool mouse_running = false;
};

// What the opener needs of the rest of the program; the platform start
// installs it once, before the first request.
struct PreferencesHost {
  view::PreferencesContext context;
  // Gets the panel out of the way unless the user pinned it.
  std::function<void()> hide_panel;
  // A shortcut recording takes the global hotkeys away while it runs, so
  // that every chord reaches the window, and gives them back after; a
  // closing window gives them back too.
  std::function<void()> suspend_hotkeys;
  std::function<void()> resume_hotkeys;
  // The report of the hotkeys' last registration; none without a service.
  std::function<std::optional<os::HotkeyFailures>()> hotkey_report;
  // The hooks' states; none without a desktop.
  std::function<std::optional<TriggerHookStates>()> trigger_hook_states;
  // The system text scale, none while it is not known.
  std::function<std::optional<double>()> text_scale;
  // Brings a window of ours (its native id) to the front.
  std::function<void(std::uint64_t native_window)> take_foreground;
};
void install_preferences_host(PreferencesHost host);
void preferences_hooks_suspend_hotkeys();
void preferences_hooks_resume_hotkeys();
[[nodiscard]] std::optional<os::HotkeyFailures> preferences_hooks_hotkey_report();
[[nodiscard]] std::optional<TriggerHookStates> preferences_hooks_trigger_states();

// The open preferences window, if any.
class PreferencesWindow {
 public:
  [[nodiscard]] static QWidget* get();
  [[nodiscard]] static view::Preferences* view();
  static void set(QWidget* window);
  static void clear();
};

// Hides the panel, then opens the preferences window or brings it forward;
// a failure is logged.
void show_preferences_window();
// A backup file handed to the program: hides the panel, opens the window
// or brings it forward, and opens the file's import dialog in it.
void show_preferences_window(const platform::host_request_kind::ImportBackup& request);
// Opens the window, or brings the open one to the front.
[[nodiscard]] Result<QWidget*> open_preferences_window();
// The open window: runs the view's shown step, restores it when minimised
// and brings it to the front.
void preferences_window_activate(QWidget& window);
// The host handler the platform start installs: every request opens or
// raises the preferences window, a backup file with its import dialog.
[[nodiscard]] platform::HostHandler preferences_host_handler();

}  // namespace sv::app::preferences
