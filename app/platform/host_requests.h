#pragma once

// Host requests and the panel's saved geometry: the single entry through
// which the tray, the hotkeys, a second instance and the panel ask for the
// preferences window or a backup import; the panel geometry saved under the
// window key "clipboard".

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/root/core_root.h"
#include "core/settings/window.h"
#include "core/window_state/records.h"

namespace sv::app::platform {

enum class HostRequestSource : std::uint8_t {
  SecondLaunch,
  Launch,
  TrayMenu,
  TrayClick,
  Hotkey,
  Dock,
  Panel
};

namespace host_request_kind {
struct OpenPreferences {
  HostRequestSource source = HostRequestSource::SecondLaunch;
};
struct ImportBackup {
  std::filesystem::path path;
  HostRequestSource source = HostRequestSource::Launch;
};
}  // namespace host_request_kind
using HostRequest =
    std::variant<host_request_kind::OpenPreferences, host_request_kind::ImportBackup>;

// "SecondLaunch", "TrayMenu" and so on.
[[nodiscard]] std::string_view host_request_source_name(HostRequestSource source);
// "OpenPreferences { source: TrayMenu }".
[[nodiscard]] std::string debug_form(const HostRequest& request);

// Logs the request and hands it to `handler`, or without one to the handler
// the platform start installed; with neither, opening the preferences shows
// the panel (trigger source from the request's source) and a backup import
// is dropped with a warning.
using HostHandler = std::function<void(const HostRequest&)>;
void host_request(const HostRequest& request, const HostHandler& handler = {});
// The platform start's handler, installed once on the UI thread.
void install_host_handler(HostHandler handler);

// The saved panel geometry and the position setting; without a core none
// and followCursor.
[[nodiscard]] std::pair<std::optional<core::window_state::WindowGeometry>,
                        core::settings::WindowPosition>
load_panel_geometry(const core::root::CoreRoot* root);

// Saves the geometry under "clipboard"; does nothing without a core.
void schedule_panel_geometry_save(const std::shared_ptr<core::root::CoreRoot>& root,
                                  const core::window_state::WindowGeometry& geometry);

}  // namespace sv::app::platform
