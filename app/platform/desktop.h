#pragma once

// The desktop this build runs on. CMake compiles exactly one implementation
// of make_desktop(): desktop_x11.cpp on Linux, desktop_win.cpp on Windows.
// The rest of app/ reaches the
// platform backends only through this interface.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/watcher.h"
#include "core/clipboard/write.h"
#include "core/error.h"
#include "core/root/host_services.h"
#include "core/sync/identity.h"
#include "os/autostart.h"
#include "os/hotkeys.h"
#include "os/keyboard.h"
#include "os/mouse.h"
#include "os/paste.h"
#include "os/trigger_pause.h"
#include "os/window_material.h"
#include "os/panel_geometry.h"

namespace sv::app::platform {

// The process's side of the system clipboard while it runs: writes go
// through its provider, capture waits on its watcher devices. Destroying it
// ends it once the core no longer holds the provider or the devices.
class DesktopClipboard {
 public:
  virtual ~DesktopClipboard() = default;
  [[nodiscard]] virtual std::shared_ptr<core::clipboard::ClipboardBackendProvider> provider() = 0;
  [[nodiscard]] virtual core::clipboard::WatcherDevicesFactory watcher_devices() = 0;
  // Calls `handler` once, on any thread, when the connection to the desktop
  // is lost for good (on X11: the X server went away), at once when that has
  // already happened; an empty handler stops the calls.
  virtual void on_display_lost(std::function<void()> handler) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Runs the helper mode that `arguments` (the program path first) ask for
  // to its end and answers its exit status; nothing when they ask for none.
  [[nodiscard]] virtual std::optional<int> run_helper_mode(
      std::span<const std::string> arguments) = 0;
  // The executable that helper processes are started from.
  virtual void set_helper_executable(std::filesystem::path executable) = 0;

  // What the core asks of this desktop.
  [[nodiscard]] virtual std::shared_ptr<core::root::HostServices> host_services() = 0;
  // How LAN sync reads the machine's identity; empty where the core's own
  // reading applies (/etc/machine-id).
  [[nodiscard]] virtual core::sync::MachineGuidReader machine_guid_reader() = 0;
  // The user's locale name ("en-US", "zh_CN.UTF-8"), which picks the language
  // of a first start; nothing when the system names none.
  [[nodiscard]] virtual std::optional<std::string> user_locale_name() = 0;
  // Connects to the system clipboard, or tells why it cannot.
  [[nodiscard]] virtual Result<std::unique_ptr<DesktopClipboard>> start_clipboard() = 0;

  // The keyboard: the global-hotkey service, the keyboard layer and the
  // "trigger-pause" thread that evaluates `state`.
  [[nodiscard]] virtual Result<std::unique_ptr<os::HotkeyService>> start_hotkeys() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<os::KeyboardLayer>> start_keyboard() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<os::TriggerPauseWatcher>>
  start_trigger_pause_watcher(os::TriggerPause& state) = 0;
  // How the mouse hook thread of this desktop starts.
  [[nodiscard]] virtual os::MouseHookStarter mouse_hook_starter() = 0;
  // The foreground as a paste sees it: which window is in front, whether it
  // is one of ours, giving it back.
  [[nodiscard]] virtual Result<std::unique_ptr<os::PasteDesktop>> start_paste_desktop() = 0;
  // The display monitors with their work areas; empty when the display
  // cannot tell.
  [[nodiscard]] virtual std::vector<os::MonitorInfo> monitors() = 0;
  // The Windows build number, which decides the window materials there; 0 on
  // a desktop without Windows, which has no window material.
  [[nodiscard]] virtual std::uint32_t windows_build() = 0;
  // Gives one of the program's windows (its native id) the window material
  // in effect; a desktop without window material leaves it opaque.
  virtual void apply_window_material(std::uint64_t native_window,
                                     const os::WindowMaterialState& state) = 0;
  // Opens a web or e-mail link from an item's text with the desktop's
  // opener; anything else is refused (and logged with the reason).
  [[nodiscard]] virtual Result<void> open_link(std::string_view text) = 0;
  // Brings one of the program's own ordinary windows (its native id) to the
  // front, restoring it when minimised; a refusal leaves it where it is.
  virtual void take_foreground(std::uint64_t native_window) = 0;
  // Start at log-on, and running as administrator where the desktop has it.
  [[nodiscard]] virtual std::unique_ptr<os::AutostartService> autostart() = 0;
  [[nodiscard]] virtual std::unique_ptr<os::ElevationService> elevation() = 0;
};

[[nodiscard]] std::unique_ptr<Desktop> make_desktop();

}  // namespace sv::app::platform
