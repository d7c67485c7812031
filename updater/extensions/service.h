#pragma once

// The updater's side of the extensions: one entry per known extension id
// with the compatible catalogue entry of the last successful refresh and the
// phase the extension is in, the refresh of the catalogue, and the
// snapshots that the extension pages show.
//
// Locks: the action lock is held for the whole of every refresh and every
// extension action (updater/extensions/actions.h), so they run one at a time;
// it is taken before the core's extension operation lock. The entries lock
// is held only to read or replace entries, never across a wait, and the
// state listener is called after it is released. Snapshots read the
// installed map through the registry's own lock, taken before the entries
// lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/extensions/registry.h"
#include "core/runtime/async_mutex.h"
#include "updater/download.h"
#include "updater/extensions/catalog.h"
#include "updater/handles.h"
#include "updater/config.h"
#include "updater/http.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::updater::extensions {

struct ExtensionPhase {
  enum class Kind : std::uint8_t { Idle, Downloading, Installing, Failed };

  Kind kind = Kind::Idle;
  DownloadProgress progress;  // Downloading
  std::string message;        // Failed: the error's message

  [[nodiscard]] static ExtensionPhase idle() { return {}; }
  [[nodiscard]] static ExtensionPhase downloading(const DownloadProgress& progress) {
    return {Kind::Downloading, progress, {}};
  }
  [[nodiscard]] static ExtensionPhase installing() { return {Kind::Installing, {}, {}}; }
  [[nodiscard]] static ExtensionPhase failed(std::string message) {
    return {Kind::Failed, {}, std::move(message)};
  }

  friend bool operator==(const ExtensionPhase&, const ExtensionPhase&) = default;
};

// "Idle", "Downloading", "Installing", "Failed".
[[nodiscard]] std::string_view phase_name(ExtensionPhase::Kind kind);

struct ExtensionEntry {
  ExtensionPhase phase;
  std::optional<CatalogEntry> catalog;
  std::string id;
};

struct ExtensionSnapshot {
  ExtensionPhase phase;
  std::string id;
  std::optional<CatalogEntry> catalog;
  std::optional<core::extensions::InstalledExtension> installed;
  // The catalogue offers a build of the protocol this build speaks whose
  // version is above the installed one. A lower version is never offered
  // as an update.
  bool update_available = false;
};

using ExtensionStateListener = std::function<void(const std::vector<ExtensionSnapshot>&)>;

struct ExtensionServiceParts {
  std::shared_ptr<core::root::CoreRoot> core;
  HttpClient client;  // the update client
  // The catalogue's address; empty: this build has no catalogue.
  std::string catalog_endpoint;
  // The trusted minisign key of extension builds, Base64.
  std::string public_key;
  ExtensionStateListener listener;
  // Where download folders are made; none: the system's temporary folder.
  std::optional<std::filesystem::path> temporary_dir;
  // The target the catalogue is asked for and that signatures must name.
  std::string target;
  std::chrono::milliseconds catalog_timeout = kManifestRequestTimeout;
};

class ExtensionService {
 public:
  // The entries: the known extensions in table order, each Idle and without
  // a catalogue entry.
  explicit ExtensionService(ExtensionServiceParts parts);
  ExtensionService(const ExtensionService&) = delete;
  ExtensionService& operator=(const ExtensionService&) = delete;

  const std::shared_ptr<core::root::CoreRoot> core;
  const HttpClient client;
  const std::string catalog_endpoint;
  const std::string public_key;
  const ExtensionStateListener listener;
  const std::optional<std::filesystem::path> temporary_dir;
  const std::string target;
  const std::chrono::milliseconds catalog_timeout;

  core::runtime::AsyncMutex action_lock;

  mutable std::mutex entries_mutex;
  std::vector<ExtensionEntry> entries;

  // When the update service last started its own refresh.
  std::mutex background_mutex;
  std::optional<std::chrono::steady_clock::time_point> background_refreshed;
};

// The catalogue address of the configured API host, or empty without one.
[[nodiscard]] std::string catalog_endpoint(const UpdaterConfig& config);

// Takes the action lock and fetches the catalogue: the endpoint with the
// query "target", a GET of at most 10 s, a status from 400 to 599 refused,
// at most 1 MiB of body, parse_extension_catalog. Every entry then takes its
// catalogue entry and Idle, or on failure none and Failed with the error's
// message; the listener hears of it. After a success, every extension with
// an update available is updated by a task of its own (auto_update_extension),
// which waits for the lock. Answers the snapshots or the error; logs
// nothing.
asio::awaitable<Result<std::vector<ExtensionSnapshot>>> refresh_extension_catalog(
    std::shared_ptr<ExtensionService> service);

[[nodiscard]] std::vector<ExtensionSnapshot> extension_states_snapshot(
    const ExtensionService& service);

// Replaces the phase of the entry with `id` (an id without entry changes
// nothing) and tells the listener in either case.
void extension_state_replace(ExtensionService& service, std::string_view id, ExtensionPhase phase);

// Calls the listener with a fresh snapshot.
void notify_extension_states(const ExtensionService& service);

// The application's listener: posts ExtensionChanged through the update
// host loop, with the phases in short ("ocr Downloading, wetype Idle, ...").
[[nodiscard]] ExtensionStateListener ui_extension_listener(UpdaterUi ui);

}  // namespace sv::updater::extensions
