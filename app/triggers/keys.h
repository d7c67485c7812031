#pragma once

// The desktop glue of the keyboard on the UI thread: the global hotkeys
// (the `Hotkeys` global, the "hotkey-bridge" thread and the tasks that act
// on its presses), the keyboard layer's sinks with the hook-key bridge into
// the panel window, and trigger pause (configuring the "trigger-pause"
// thread from the settings and taking the hotkeys away while paused).

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/platform/desktop.h"
#include "core/settings/shortcuts.h"
#include "os/hotkeys.h"
#include "os/keyboard.h"
#include "os/trigger_pause.h"

class QWidget;

namespace sv::app::triggers {

// Where a trigger asks for the panel ("hotkey", "double-tap", "win-v").
using PanelTriggerSink = std::function<void(std::string_view source)>;

// What a hotkey press or a global trigger leads to on the UI thread.
struct KeyActions {
  PanelTriggerSink panel;
  std::function<void(int slot)> quick_paste;
  std::function<void()> plain_paste;
  std::function<void()> preference;
};

class DesktopKeys final : public QObject {
  Q_OBJECT

 public:
  // `settings` gives a snapshot of the current shortcuts, nothing without a
  // running core.
  DesktopKeys(platform::Desktop& desktop, KeyActions actions,
              std::function<std::optional<core::settings::Shortcuts>()> settings,
              QObject* parent = nullptr);
  ~DesktopKeys() override;

  // Platform start, keyboard layer: before the panel, whose pastes type
  // through it.
  void start_keyboard();
  // Platform start, hook sinks: the key, double-tap and Win+V sinks, and the
  // hook-key bridge into `panel` (none: hook keys are dropped).
  void install_hook_sinks(QWidget* panel, bool accept_probe_events);
  // Platform start, global hotkeys: the service, its bridge thread and the
  // first registration.
  void start_hotkeys();
  // Platform start, trigger pause: the pause sink and its task, then the
  // thread as the settings ask.
  void install_trigger_pause();

  // The double tap's modifier and side, and the Win+V takeover (taken over
  // where the keyboard layer has a trigger hook for it), with the trigger
  // hook running only while either is on where the layer can stop it; the
  // probe event "keyboard_triggers" tells the settings and whether the hook
  // runs after them.
  void apply_keyboard_triggers(const core::settings::Shortcuts& shortcuts);
  void start_trigger_pause(const core::settings::Shortcuts& shortcuts);

  // Shortcut recording: every hotkey and the double tap are taken away, and
  // come back from the current settings.
  void hotkeys_suspend();
  void hotkeys_resume();
  // The report of the last registration.
  [[nodiscard]] os::HotkeyFailures hotkeys_state_snapshot() const;

  [[nodiscard]] os::KeyboardLayer* keyboard() const { return keyboard_.get(); }
  [[nodiscard]] os::Hotkeys* hotkeys() const { return hotkeys_.get(); }

 private:
  void on_pause_changed();
  void deliver_hook_key(const os::HookKeyEvent& event);

  platform::Desktop& desktop_;
  KeyActions actions_;
  std::function<std::optional<core::settings::Shortcuts>()> settings_;
  std::unique_ptr<os::KeyboardLayer> keyboard_;
  std::unique_ptr<os::HotkeyService> service_;
  std::unique_ptr<os::Hotkeys> hotkeys_;
  std::thread bridge_;
  std::unique_ptr<os::TriggerPauseWatcher> pause_watcher_;
  QPointer<QWidget> panel_;
  // Cleared when this object goes, so that threads stop posting to it.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace sv::app::triggers
