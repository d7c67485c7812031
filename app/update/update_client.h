#pragma once

// The update client at start, a step of the platform start: the two
// channels through which the updater reaches the UI thread (first, so that
// their globals exist whatever fails after them), the hand-off record of an
// earlier installation, the install kind, the HTTP client, the updater with
// its service task on the core runtime, the `platform::UpdateState` and
// `platform::ExtensionState` entities and the two loops of the UI thread that serve
// the updater. Every failure is logged here; the platform start goes on.

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/update/handoff.h"
#include "app/update/update_host.h"
#include "app/platform/update_state.h"
#include "app/update/update_window.h"
#include "core/root/core_root.h"
#include "core/version.h"
#include "os/idle.h"
#include "updater/handles.h"
#include "updater/updater.h"

namespace sv::app::update {

struct UpdateClientStart {
  // None: the process runs without a core and builds no updater.
  std::shared_ptr<core::root::CoreRoot> core;
  // Owns the entities and receives the loops' messages: the application.
  QObject* context = nullptr;
  HandoffPlatform platform;
  // Registers a quit hook of the application.
  std::function<void(std::string name, std::function<void()> hook)> add_quit_hook;

  // What tests replace.
  std::string running_version = std::string(core::program_version());
  // None: the running executable.
  std::optional<std::filesystem::path> executable;
  IdleRule idle = [] { return os::user_idle_time(); };
  // How announcement links and release pages are opened; none: they are
  // not.
  LinkOpener open_link;
  // Brings a window of ours (its native id) to the front; none: Qt's raise
  // alone.
  std::function<void(std::uint64_t native_window)> take_foreground;
  std::shared_ptr<sv::updater::UpdateClock> clock = sv::updater::system_update_clock();
  // Where update directories are made and swept; none: the system's.
  std::optional<std::filesystem::path> temporary_dir;
};

// The process's update client with its side on the UI thread. The globals
// below live as long as it does.
class UpdateClient {
 public:
  UpdateClient(const UpdateClient&) = delete;
  UpdateClient& operator=(const UpdateClient&) = delete;
  ~UpdateClient();

  // The updater, when it could be built.
  [[nodiscard]] const std::shared_ptr<sv::updater::Updater>& updater() const { return updater_; }
  [[nodiscard]] const sv::updater::UpdaterUi& ui() const { return ui_; }
  [[nodiscard]] const sv::updater::HandoffHost& handoff() const { return handoff_; }
  // What the update window works with.
  [[nodiscard]] const UpdateWindowServices& window_services() const { return window_services_; }

 private:
  friend std::unique_ptr<UpdateClient> start_update_client(UpdateClientStart start);
  UpdateClient(sv::updater::UpdaterUi ui, sv::updater::HandoffHost handoff);

  sv::updater::UpdaterUi ui_;
  sv::updater::HandoffHost handoff_;
  UpdateWindowServices window_services_;
  std::shared_ptr<sv::updater::Updater> updater_;
  std::unique_ptr<platform::UpdateState> update_state_;
  std::unique_ptr<platform::ExtensionState> extension_state_;
};

// Runs the step; the client always comes back, with or without an updater.
[[nodiscard]] std::unique_ptr<UpdateClient> start_update_client(UpdateClientStart start);

// The globals of the running client: the updater (none when it could not be
// built) and the sending ends of the two channels.
[[nodiscard]] std::shared_ptr<sv::updater::Updater> updater_global();
[[nodiscard]] const sv::updater::UpdaterUi* updater_ui_global();
[[nodiscard]] const sv::updater::HandoffHost* handoff_host_global();

// The update window of the running client for `status` (show_update_window);
// none without an updater.
UpdateWindow* show_update_window_global(sv::updater::UpdateStatus status);
// The preferences' "Check for Updates": the window with the updater's
// current status, then a manual check in it. Without an updater only the
// WARN line "the updater is unavailable; the manual update check was
// skipped".
void update_window_check_now();

}  // namespace sv::app::update
