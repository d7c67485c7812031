#pragma once

// The updater: what the update check, the update service, the downloads and
// the installation share. The platform start builds one per process; every
// updater task holds it.
//
// Locks: `failed_version_mutex` and `state_mutex` are held only while a
// record is copied or replaced; where both are held, `failed_version_mutex`
// is taken first. `install_lock` keeps installations strictly one at a time;
// `usage_lock` does the same for usage reports.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/runtime/async_mutex.h"
#include "core/runtime/notify.h"
#include "core/text/semver.h"
#include "core/time/rfc3339.h"
#include "updater/announcement/gate.h"
#include "updater/config.h"
#include "updater/extensions/service.h"
#include "updater/handles.h"
#include "updater/handoff/launcher.h"
#include "updater/http.h"
#include "updater/state.h"
#include "updater/target.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::updater {

// The time the update service reads and waits by; tests give one of their
// own.
class UpdateClock {
 public:
  virtual ~UpdateClock() = default;
  [[nodiscard]] virtual core::time::UtcTime utc_now() = 0;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  // Waits until `deadline`, or less when `wake` is notified.
  virtual asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline,
                                            core::runtime::Notify& wake) = 0;
};

// The system's clocks.
[[nodiscard]] std::shared_ptr<UpdateClock> system_update_clock();

// The platform key with which a build that installs nothing still learns of
// a newer release: on Linux "linux-x86_64"; none on Windows, where such a
// copy asks for nothing.
[[nodiscard]] std::optional<std::string> default_notify_key();

// The core's shutdown before a hand-off.
using CoreShutdown =
    std::function<asio::awaitable<Result<void>>(std::shared_ptr<core::root::CoreRoot>)>;

// What the platform start gives the updater.
struct UpdaterParts {
  InstallKind kind;
  std::filesystem::path executable;  // the running program
  std::string public_key;            // the trusted minisign key, Base64
  HttpClient client;                 // build_update_client
  UpdateEndpointsProvider endpoints;
  std::shared_ptr<core::root::CoreRoot> core;
  core::text::SemVer running_version;
  std::string release_page_base;
  UpdaterUi ui;
  // The application's steps of an installation hand-off.
  HandoffHost handoff;
  // The version whose installation did not take, from the hand-off record.
  std::optional<std::string> failed_install_version;
  std::shared_ptr<UpdateClock> clock = system_update_clock();
  std::chrono::milliseconds manifest_timeout = kManifestRequestTimeout;
  // The key an Unmanaged build checks with (default_notify_key); none: an
  // Unmanaged build fetches nothing.
  std::optional<std::string> notify_key = default_notify_key();
  // Where update directories are made and swept; none: the system's
  // temporary folder.
  std::optional<std::filesystem::path> temporary_dir;
  // The build's configuration, which the service clients (build_http_client)
  // and the usage endpoint come from.
  UpdaterConfig config;
  // How a hand-off starts the setup program or the program itself.
  std::shared_ptr<ProcessLauncher> launcher = system_process_launcher();
  // The core's shutdown of a hand-off; none: root_shutdown.
  CoreShutdown core_shutdown;
  // The running process's arguments without the program name; none: as the
  // system gives them at the hand-off.
  std::optional<std::vector<std::string>> process_arguments;
  // The extension catalogue's address; none: the configured API host's.
  std::optional<std::string> catalog_endpoint;
};

// The stop signal of one run of the update service.
struct ServiceStop {
  std::atomic<bool> stopped{false};
  core::runtime::Notify wake;
};

class Updater {
 public:
  explicit Updater(UpdaterParts parts);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  const InstallKind kind;
  const std::filesystem::path executable;
  const std::string public_key;
  const HttpClient client;
  const UpdateEndpointsProvider endpoints;
  const std::shared_ptr<core::root::CoreRoot> core;
  const core::text::SemVer running_version;
  const std::string release_page_base;
  const UpdaterUi ui;
  const HandoffHost handoff;
  const std::shared_ptr<UpdateClock> clock;
  const std::chrono::milliseconds manifest_timeout;
  const std::optional<std::string> notify_key;
  const std::optional<std::filesystem::path> temporary_dir;
  const UpdaterConfig config;
  const std::shared_ptr<ProcessLauncher> launcher;
  const CoreShutdown core_shutdown;
  const std::optional<std::vector<std::string>> process_arguments;

  // The extensions' catalogue and states; its listener tells the
  // application through `ui`.
  const std::shared_ptr<extensions::ExtensionService> extensions;

  mutable std::mutex failed_version_mutex;
  std::optional<std::string> failed_install_version;

  mutable std::mutex state_mutex;
  UpdaterShared state;

  core::runtime::AsyncMutex install_lock;
  // Held by a daily usage report from start to end, so reports run one
  // after another.
  core::runtime::AsyncMutex usage_lock;
  // The process's announcement checks go through it, one at a time.
  const std::shared_ptr<announcement::AnnouncementGate> announcement_gate =
      std::make_shared<announcement::AnnouncementGate>();

  // The running service's stop signal; none while no service runs.
  std::mutex service_mutex;
  std::shared_ptr<ServiceStop> service;

  // Set once the automatic check has said that this build has no update
  // endpoint.
  std::atomic<bool> no_endpoint_logged{false};
};

// Patches one key of the settings section "update" with `value` through
// the core.
asio::awaitable<Result<void>> persist_update_setting(std::shared_ptr<Updater> updater,
                                                     std::string key, std::string value);

}  // namespace sv::updater
