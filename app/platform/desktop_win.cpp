// The Win32 desktop: the clipboard over the Win32 clipboard with its change
// listener, the host queries of os/win, global hotkeys by RegisterHotKey,
// the keyboard and mouse hooks, the foreground, the monitors, the window
// material of the Desktop Window Manager, links opened by the shell, start
// at log-on by the Run key and the elevated task, and the icon helper
// process that extracts the shell's icons of files.

#include <windows.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "app/platform/desktop.h"
#include "core/log/log.h"
#include "os/win/autostart.h"
#include "os/win/clipboard_backend.h"
#include "os/win/clipboard_changes.h"
#include "os/win/foreground.h"
#include "os/win/host_services.h"
#include "os/win/hotkeys.h"
#include "os/win/icon_helper.h"
#include "os/win/keyboard.h"
#include "os/win/machine_guid.h"
#include "os/win/material.h"
#include "os/win/mouse.h"
#include "os/win/open_link.h"
#include "os/win/panel_window.h"
#include "os/win/paste_desktop.h"
#include "os/win/system.h"
#include "os/win/trigger_pause.h"

namespace sv::app::platform {
namespace {

constexpr std::string_view kKeyboardTarget = "Skelvoran::platform::keyboard";

HWND hwnd_of(std::uint64_t window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

// Windows keeps the clipboard for as long as the session lasts: there is no
// display to lose.
class WinClipboard final : public DesktopClipboard {
 public:
  std::shared_ptr<core::clipboard::ClipboardBackendProvider> provider() override {
    return std::make_shared<os::win::WinClipboardProvider>();
  }
  core::clipboard::WatcherDevicesFactory watcher_devices() override {
    return []() -> Result<core::clipboard::WatcherDevices> {
      SV_TRY(auto backend, os::win::WinClipboardBackend::create());
      SV_TRY(auto changes, os::win::WinClipboardChanges::open());
      return core::clipboard::WatcherDevices{std::move(backend), std::move(changes)};
    };
  }
  void on_display_lost(std::function<void()>) override {}
};

// The panel key hook and synthetic input, with the trigger hook (double tap,
// Win+V) beside them while the settings configure either: a global hook sees
// every key the user types, so none runs for triggers that are off. The
// panel key hook is the panel's own (os/win/keyboard.h) and comes and goes
// with the panel whatever the triggers are.
class WinKeyboard final : public os::KeyboardLayer {
 public:
  Result<void> hook_start(std::uint64_t panel, std::uint64_t target) override {
    SV_TRY(keyboard_.hook_start(panel, target));
    hook_installed_ = true;
    return {};
  }
  void hook_stop() override {
    keyboard_.hook_stop();
    hook_installed_ = false;
  }
  // The hook keeps running for the marked Alt that brings the panel to the
  // front; only its capture of keys ends.
  void hook_release_keys() override { keyboard_.hook_release_keys(); }
  Result<void> send_key_sequence(std::span<const os::KeyStep> steps) override {
    return keyboard_.send_key_sequence(steps);
  }
  bool any_key_down(std::span<const os::KeyStep> keys) override {
    return keyboard_.any_key_down(keys);
  }
  bool panel_hook_installed() const override { return hook_installed_; }

  // Starts the trigger hook, or stops it and waits for its thread to end, so
  // that a start after a stop never finds the old hook still in. A hook
  // whose thread ended by itself (its reinstallation failed) is started
  // again.
  Result<void> want_trigger_hook(bool wanted) override {
    const std::lock_guard lock(trigger_mutex_);
    if (trigger_hook_ && !trigger_hook_->running()) {
      trigger_hook_.reset();
      core::log::warn(kKeyboardTarget, "the keyboard trigger hook had ended");
    }
    if (!wanted && trigger_hook_) {
      trigger_hook_.reset();
      core::log::info(kKeyboardTarget, "keyboard trigger hook removed");
    } else if (wanted && !trigger_hook_) {
      SV_TRY(trigger_hook_, os::win::TriggerHook::start());
      core::log::info(kKeyboardTarget, "keyboard trigger hook installed");
    }
    return {};
  }
  bool trigger_hook_running() const override {
    const std::lock_guard lock(trigger_mutex_);
    return trigger_hook_ && trigger_hook_->running();
  }

 private:
  os::win::Keyboard keyboard_;
  mutable std::mutex trigger_mutex_;  // the trigger hook
  std::unique_ptr<os::win::TriggerHook> trigger_hook_;
  bool hook_installed_ = false;
};

class WinDesktop final : public Desktop {
 public:
  std::optional<int> run_helper_mode(std::span<const std::string> arguments) override {
    if (arguments.size() < 2 || arguments[1] != os::kIconHelperArgument) return std::nullopt;
    return os::win::icon_helper_main(::GetStdHandle(STD_INPUT_HANDLE),
                                     ::GetStdHandle(STD_OUTPUT_HANDLE),
                                     ::GetStdHandle(STD_ERROR_HANDLE));
  }

  void set_helper_executable(std::filesystem::path executable) override {
    helper_executable_ = std::move(executable);
  }

  // The shell's icons come from the icon helper once the own executable is
  // known, else from this process.
  std::shared_ptr<core::root::HostServices> host_services() override {
    if (!helper_executable_) return std::make_shared<os::win::WinHostServices>();
    return std::make_shared<os::win::WinHostServices>(
        [executable = *helper_executable_](const std::filesystem::path& path, std::uint32_t size) {
          return os::win::icon_png_through_helper(executable, path, size);
        });
  }

  core::sync::MachineGuidReader machine_guid_reader() override {
    return [] { return os::win::read_machine_guid(); };
  }

  std::optional<std::string> user_locale_name() override {
    return os::win::user_default_locale_name();
  }

  Result<std::unique_ptr<DesktopClipboard>> start_clipboard() override {
    return std::unique_ptr<DesktopClipboard>(std::make_unique<WinClipboard>());
  }

  Result<std::unique_ptr<os::HotkeyService>> start_hotkeys() override {
    SV_TRY(auto service, os::win::Win32HotkeyService::open());
    return std::unique_ptr<os::HotkeyService>(std::move(service));
  }

  Result<std::unique_ptr<os::KeyboardLayer>> start_keyboard() override {
    return std::unique_ptr<os::KeyboardLayer>(std::make_unique<WinKeyboard>());
  }

  Result<std::unique_ptr<os::TriggerPauseWatcher>> start_trigger_pause_watcher(
      os::TriggerPause& state) override {
    SV_TRY(auto watcher, os::win::WinTriggerPauseWatcher::start(
                             state, std::make_shared<os::win::WinForegroundProbe>()));
    return std::unique_ptr<os::TriggerPauseWatcher>(std::move(watcher));
  }

  os::MouseHookStarter mouse_hook_starter() override {
    return []() -> Result<std::unique_ptr<os::MouseHookThread>> {
      SV_TRY(auto hook, os::win::Win32MouseHook::start());
      return std::unique_ptr<os::MouseHookThread>(std::move(hook));
    };
  }

  Result<std::unique_ptr<os::PasteDesktop>> start_paste_desktop() override {
    return std::unique_ptr<os::PasteDesktop>(std::make_unique<os::win::WinPasteDesktop>());
  }

  std::vector<os::MonitorInfo> monitors() override { return os::win::enumerate_monitors(); }

  std::uint32_t windows_build() override { return os::win::windows_build_number(); }

  void apply_window_material(std::uint64_t native_window,
                             const os::WindowMaterialState& state) override {
    os::win::apply_window_material(hwnd_of(native_window), state.dark, state.effective,
                                   windows_build());
  }

  void take_foreground(std::uint64_t native_window) override {
    os::win::take_foreground(hwnd_of(native_window));
  }

  Result<void> open_link(std::string_view text) override { return os::win::open_link(text); }

  std::unique_ptr<os::AutostartService> autostart() override {
    return std::make_unique<os::win::RegistryAutostart>();
  }
  std::unique_ptr<os::ElevationService> elevation() override {
    return std::make_unique<os::win::TaskElevation>();
  }

 private:
  std::optional<std::filesystem::path> helper_executable_;
};

}  // namespace

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<WinDesktop>(); }

}  // namespace sv::app::platform
