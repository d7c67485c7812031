/*
 * Routes requests to a handler, falling back to the panel, and loads and saves the panel's
 * geometry. A request is logged first, then goes to the handler passed in, else to the installed
 * one, else to the built-in fallback. The geometry functions work on the core's window state
 * store, which may be absent, and then do without it.
 */
#include "app/platform/host_requests.h"

#include "app/commands/panel_commands.h"
#include "core/log/log.h"
#include "core/window_state/store.h"

namespace sv::app::platform {
namespace {

constexpr std::string_view kHostTarget = "Skelvoran::platform::host";
constexpr std::string_view kWindowStateTarget = "Skelvoran::platform::window_state";
// Loading and saving must use the same key, or the saved geometry would not be found again.
constexpr char kPanelKey[] = "clipboard";

panel::TriggerSource trigger_of(HostRequestSource source) {
  switch (source) {
    case HostRequestSource::SecondLaunch:
    case HostRequestSource::Launch:
      return panel::TriggerSource::SecondInstance;
    case HostRequestSource::TrayMenu:
    case HostRequestSource::TrayClick:
      return panel::TriggerSource::Tray;
    case HostRequestSource::Hotkey:
      return panel::TriggerSource::Hotkey;
    case HostRequestSource::Dock:
    case HostRequestSource::Panel:
      // These two have no trigger source of their own and share Ui with values outside the
      // enumeration.
      break;
  }
  return panel::TriggerSource::Ui;
}

HostHandler& installed_handler() {
  // Built empty at first use, so a request made before any handler is installed takes the
  // fallback. No lock guards it, so installing must not overlap with a request on another thread.
  static HostHandler handler;
  return handler;
}

}  // namespace

void host_request(const HostRequest& request, const HostHandler& handler) {
  core::log::info(kHostTarget, "host request: {}", debug_form(request));
  // Binds to one of the two handlers without copying it, then tests it: an empty installed handler
  // falls through.
  if (const HostHandler& chosen = handler ? handler : installed_handler()) {
    chosen(request);
    return;
  }
  if (const auto* open = std::get_if<host_request_kind::OpenPreferences>(&request)) {
    panel::send_panel_command(
        panel::command::Show{panel::PanelTrigger::with_instant_now(trigger_of(open->source))});
    return;
  }
  core::log::warn(kHostTarget, "backup import of {} requested, but no import UI is registered",
                  std::get<host_request_kind::ImportBackup>(request).path.string());
}

void install_host_handler(HostHandler handler) { installed_handler() = std::move(handler); }

std::pair<std::optional<core::window_state::WindowGeometry>, core::settings::WindowPosition>
load_panel_geometry(const core::root::CoreRoot* root) {
  if (root == nullptr) return {std::nullopt, core::settings::WindowPosition::FollowCursor};
  const auto position = core::root::settings_snapshot(*root).clipboard.window.position;
  // The position setting does not depend on the store, so it is still returned when no geometry
  // can be read.
  if (!root->window_state) return {std::nullopt, position};
  return {core::window_state::window_state_get(*root->window_state, kPanelKey), position};
}

// The save writes a small file through a rename, at a hide or a layout
// change; it runs here because a save spawned on the core runtime raced the
// database's pool lock in the runs of the desktop test.
void schedule_panel_geometry_save(const std::shared_ptr<core::root::CoreRoot>& root,
                                  const core::window_state::WindowGeometry& geometry) {
  // The null test on the root must come first, as the second test reads through it.
  if (!root || !root->window_state) return;
  if (auto saved = core::window_state::window_state_put(*root->window_state, kPanelKey, geometry);
      !saved) {
    // A failed save is only logged; the caller goes on and is not told.
    core::log::warn(kWindowStateTarget, "the panel geometry could not be saved: {}",
                    saved.error().full());
  }
}

}  // namespace sv::app::platform
