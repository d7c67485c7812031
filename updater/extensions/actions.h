#pragma once

// What the user starts on the extension pages, and the update service's own
// catalogue refresh: switching an extension on or off, installing or
// updating it from the catalogue, removing it.
//
// An install downloads the catalogue build into the file "extension.download"
// of a private folder "Skelvoran-extension-updater-" + six random characters
// in the temporary folder, which is removed when the action ends, whatever
// its result. The build must carry a minisign signature of the trusted key
// whose trusted comment names exactly this build: "product:skelvoran-ext-{id}",
// "version:{version}", "protocol:{n}" and "target:{target}", so that a
// signed build of another extension, version or target is refused; its size
// must be the catalogue's. The verified file is installed from where it was
// verified, a folder no one else may enter. An install never replaces a
// newer installed build.
//
// While an action runs the extension's phase shows Downloading (with each
// progress report), then Installing; at the end Idle, or Failed with the
// error's message. Actions and refreshes hold the service's action lock for
// their whole run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "updater/extensions/service.h"

namespace sv::updater::extensions {

enum class ExtensionAction : std::uint8_t {
  Disable = 0,
  Enable = 1,
  Install = 2,
  // An install only when the catalogue offers an update; otherwise nothing
  // happens and the action succeeds.
  Update = 3,
  Remove = 4,
};

// The name of the downloaded build inside the download folder.
inline constexpr std::string_view kExtensionDownloadFile = "extension.download";
inline constexpr std::string_view kExtensionDownloadPrefix = "Skelvoran-extension-updater-";
// The least time between two refreshes of the update service.
inline constexpr std::chrono::seconds kCatalogRefreshInterval{86'400};

// The action under the service's action lock. Fails with "unknown extension"
// (nothing changes), "extension is not available; refresh the catalog",
// "extension {id} {version} is older than the installed {version}", the
// folder's, the download's or the signature's error, "the signature is not
// for extension {id} {version} (protocol {n}, target {target})", "extension
// size mismatch: expected {size}, got {bytes}" or the core operation's
// error. Logs nothing.
asio::awaitable<Result<void>> run_extension_action(std::shared_ptr<ExtensionService> service,
                                                   std::string id, ExtensionAction action);

// run_extension_action as a task of the core runtime, awaited; a task that
// did not end becomes "core task did not finish: {cause}".
asio::awaitable<Result<void>> spawn_extension_download(std::shared_ptr<ExtensionService> service,
                                                       std::string id, ExtensionAction action);

// The Update action after a refresh; a failure is logged at WARN
// "extension {id} update failed: {error}".
asio::awaitable<Result<void>> auto_update_extension(std::shared_ptr<ExtensionService> service,
                                                    std::string id);

// The update service's refresh; a failure is logged at WARN "extension
// catalog refresh failed: {error}".
asio::awaitable<Result<void>> catalogue_refresh_task(std::shared_ptr<ExtensionService> service);

// The update service's hourly step: starts catalogue_refresh_task, not
// awaited, when this build has a catalogue and the service has not started
// one in the last 24 hours.
void start_catalogue_refresh_if_due(const std::shared_ptr<ExtensionService>& service,
                                    std::chrono::steady_clock::time_point now);

// Whether a verified trusted comment names this build (its blank-separated
// words hold the four "key:value" words above).
[[nodiscard]] Result<void> check_trusted_comment(std::string_view comment,
                                                 const CatalogEntry& entry,
                                                 std::string_view target);

}  // namespace sv::updater::extensions
