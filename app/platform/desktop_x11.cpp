// The X11 desktop: the clipboard service over XFixes, the host queries of
// os/x11, the icon helper process, the monitors (RandR), links opened with
// xdg-open and start at log-on by an XDG autostart entry.

#include <unistd.h>

#include <functional>
#include <mutex>
#include <utility>

#include "app/platform/desktop.h"
#include "core/settings/store.h"
#include "os/posix/xdg_autostart.h"
#include "os/x11/clipboard_changes.h"
#include "os/x11/connection.h"
#include "os/x11/foreground.h"
#include "os/x11/panel_window.h"
#include "os/x11/clipboard_service.h"
#include "os/x11/file_icon.h"
#include "os/x11/host_services.h"
#include "os/x11/hotkey_service.h"
#include "os/x11/keyboard.h"
#include "os/x11/mouse.h"
#include "os/x11/paste_desktop.h"
#include "os/x11/trigger_pause.h"
#include "os/x11/icon_helper.h"

namespace sv::app::platform {
namespace {

// Whether the display was lost, and who is to hear of it.
class DisplayLostNotice {
 public:
  // A handler set after the loss is called at once, on the thread that sets it, so a late
  // registration still hears of it. One set before the loss is kept until lost() runs. An empty
  // handler only clears the kept one.
  void set_handler(std::function<void()> handler) {
    std::unique_lock lock(mutex_);
    handler_ = std::move(handler);
    if (lost_ && handler_) notify(lock);
  }
  // The flag is set even when no handler is there yet; set_handler() reads it later to deliver the
  // missed notice.
  void lost() {
    std::unique_lock lock(mutex_);
    lost_ = true;
    if (handler_) notify(lock);
  }

 private:
  // Expects the lock held and returns with it released, so callers must not touch the fields
  // afterwards. The handler runs unlocked because it may call back into this object, and the mutex
  // is not recursive.
  void notify(std::unique_lock<std::mutex>& lock) {
    // The exchange leaves the field empty for certain, where a plain move would leave it
    // unspecified. A second lost() then finds nothing to call, so a handler is told once.
    auto handler = std::exchange(handler_, {});
    lock.unlock();
    handler();
  }

  // Guards both fields below. Storing the handler and testing the flag must happen under one hold,
  // or a loss between the two would go unheard.
  std::mutex mutex_;
  bool lost_ = false;
  std::function<void()> handler_;
};

class X11Clipboard final : public DesktopClipboard {
 public:
  X11Clipboard(std::shared_ptr<os::x11::ClipboardService> service,
               std::shared_ptr<DisplayLostNotice> lost)
      : service_(std::move(service)), lost_(std::move(lost)) {}

  // Each call makes a new provider, but they share the one service with the watcher devices.
  std::shared_ptr<core::clipboard::ClipboardBackendProvider> provider() override {
    return std::make_shared<os::x11::X11ClipboardProvider>(service_);
  }
  core::clipboard::WatcherDevicesFactory watcher_devices() override {
    return os::x11::watcher_devices(service_);
  }
  void on_display_lost(std::function<void()> handler) override {
    lost_->set_handler(std::move(handler));
  }

 private:
  std::shared_ptr<os::x11::ClipboardService> service_;
  // Shared with the callback that start_clipboard() gives to the service.
  std::shared_ptr<DisplayLostNotice> lost_;
};

class X11Desktop final : public Desktop {
 public:
  std::optional<int> run_helper_mode(std::span<const std::string> arguments) override {
    // Element 0 is skipped as the program's name, so a helper run needs at least two elements. An
    // empty optional means this is no helper run; otherwise the helper's exit code comes back.
    if (arguments.size() < 2 || arguments[1] != os::kIconHelperArgument) return std::nullopt;
    return os::x11::icon_helper_main(STDIN_FILENO, STDOUT_FILENO);
  }

  // The path is kept by the os/x11 code and not in this object, which is why host_services()
  // passes none on.
  void set_helper_executable(std::filesystem::path executable) override {
    os::x11::set_icon_helper_executable(std::move(executable));
  }

  std::shared_ptr<core::root::HostServices> host_services() override {
    return std::make_shared<os::x11::X11HostServices>();
  }

  core::sync::MachineGuidReader machine_guid_reader() override { return {}; }

  std::optional<std::string> user_locale_name() override {
    return core::settings::system_locale_name();
  }

  Result<std::unique_ptr<DesktopClipboard>> start_clipboard() override {
    // The notice exists before the service starts, so a display lost during the start is
    // remembered until on_display_lost() brings a handler.
    auto lost = std::make_shared<DisplayLostNotice>();
    // The callback holds its own reference to the notice, so a late call stays valid after the
    // clipboard object is gone.
    SV_TRY(auto service,
           os::x11::ClipboardService::start({.on_display_lost = [lost] { lost->lost(); }}));
    return std::make_unique<X11Clipboard>(std::move(service), std::move(lost));
  }

  Result<std::unique_ptr<os::HotkeyService>> start_hotkeys() override {
    SV_TRY(auto service, os::x11::X11HotkeyService::open());
    return std::unique_ptr<os::HotkeyService>(std::move(service));
  }

  Result<std::unique_ptr<os::KeyboardLayer>> start_keyboard() override {
    SV_TRY(auto keyboard, os::x11::Keyboard::open());
    return std::unique_ptr<os::KeyboardLayer>(std::move(keyboard));
  }

  Result<std::unique_ptr<os::TriggerPauseWatcher>> start_trigger_pause_watcher(
      os::TriggerPause& state) override {
    // The probe is opened first because the watcher takes it over. If either step fails, its error
    // is returned and there is no watcher.
    SV_TRY(auto probe, os::x11::X11ForegroundProbe::open());
    SV_TRY(auto watcher, os::x11::X11TriggerPauseWatcher::start(state, std::move(probe)));
    return std::unique_ptr<os::TriggerPauseWatcher>(std::move(watcher));
  }
  os::MouseHookStarter mouse_hook_starter() override {
    // Nothing is hooked until the returned starter is called; a failure to start is then the
    // result of that call.
    return []() -> Result<std::unique_ptr<os::MouseHookThread>> {
      SV_TRY(auto hook, os::x11::X11MouseHook::start());
      return std::unique_ptr<os::MouseHookThread>(std::move(hook));
    };
  }
  Result<std::unique_ptr<os::PasteDesktop>> start_paste_desktop() override {
    SV_TRY(auto desktop, os::x11::X11PasteDesktop::open());
    return std::unique_ptr<os::PasteDesktop>(std::move(desktop));
  }

  std::vector<os::MonitorInfo> monitors() override {
    // A connection is opened for this one query. Without a display the list is empty, so callers
    // must cope with no monitors.
    auto connection = os::x11::Connection::open({});
    if (!connection) return {};
    return os::x11::enumerate_monitors(**connection);
  }

  std::uint32_t windows_build() override { return 0; }

  // X11 has no window material: every window stays opaque.
  void apply_window_material(std::uint64_t, const os::WindowMaterialState&) override {}

  void take_foreground(std::uint64_t native_window) override {
    auto connection = os::x11::Connection::open({});
    if (!connection) return;
    // X window ids are 32 bits wide, so narrowing the 64-bit handle loses nothing of a real id.
    os::x11::take_foreground(**connection, static_cast<xcb_window_t>(native_window));
  }

  Result<void> open_link(std::string_view text) override { return os::x11::open_link(text); }

  std::unique_ptr<os::AutostartService> autostart() override {
    return std::make_unique<os::posix::XdgAutostart>(os::posix::xdg_autostart_dir());
  }
  std::unique_ptr<os::ElevationService> elevation() override {
    return std::make_unique<os::posix::NoElevation>();
  }
};

}  // namespace

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace sv::app::platform
