// The X11 desktop: the clipboard service over XFixes, the host queries of
// os/x11, the icon helper process, the monitors (RandR) and links opened with
// xdg-open.

#include <unistd.h>

#include "app/platform/desktop.h"
#include "os/x11/clipboard_changes.h"
#include "os/x11/connection.h"
#include "os/x11/panel_window.h"
#include "os/x11/clipboard_service.h"
#include "os/x11/file_icon.h"
#include "os/x11/host_services.h"
#include "os/x11/hotkey_service.h"
#include "os/x11/keyboard.h"
#include "os/x11/trigger_pause.h"
#include "os/x11/icon_helper.h"

namespace sv::app::platform {
namespace {

class X11Clipboard final : public DesktopClipboard {
 public:
  explicit X11Clipboard(std::shared_ptr<os::x11::ClipboardService> service)
      : service_(std::move(service)) {}

  std::shared_ptr<core::clipboard::ClipboardBackendProvider> provider() override {
    return std::make_shared<os::x11::X11ClipboardProvider>(service_);
  }
  core::clipboard::WatcherDevicesFactory watcher_devices() override {
    return os::x11::watcher_devices(service_);
  }

 private:
  std::shared_ptr<os::x11::ClipboardService> service_;
};

class X11Desktop final : public Desktop {
 public:
  std::optional<int> run_helper_mode(std::span<const std::string> arguments) override {
    if (arguments.size() < 2 || arguments[1] != os::x11::kIconHelperArgument) return std::nullopt;
    return os::x11::icon_helper_main(STDIN_FILENO, STDOUT_FILENO);
  }

  void set_helper_executable(std::filesystem::path executable) override {
    os::x11::set_icon_helper_executable(std::move(executable));
  }

  std::shared_ptr<core::root::HostServices> host_services() override {
    return std::make_shared<os::x11::X11HostServices>();
  }

  Result<std::unique_ptr<DesktopClipboard>> start_clipboard() override {
    SV_TRY(auto service, os::x11::ClipboardService::start());
    return std::make_unique<X11Clipboard>(std::move(service));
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
    SV_TRY(auto probe, os::x11::X11ForegroundProbe::open());
    SV_TRY(auto watcher, os::x11::X11TriggerPauseWatcher::start(state, std::move(probe)));
    return std::unique_ptr<os::TriggerPauseWatcher>(std::move(watcher));
  }
  std::vector<os::MonitorInfo> monitors() override {
    auto connection = os::x11::Connection::open({});
    if (!connection) return {};
    return os::x11::enumerate_monitors(**connection);
  }

  std::uint32_t windows_build() override { return 0; }

  Result<void> open_link(std::string_view text) override { return os::x11::open_link(text); }
};

}  // namespace

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace sv::app::platform
