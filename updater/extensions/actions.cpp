/*
 * Carries out extension actions one at a time. An action first waits for the service's action
 * lock, then run_locked checks the id, does the work and, for work that was really started,
 * publishes the closing phase. Install and update share one path: catalogue entry, downgrade
 * check, private folder, download, signature, trusted comment, size, and only then the core's
 * install operation. The remaining functions wrap this path or the catalogue refresh, as a runtime
 * task, with a log line for failures, or started on a timer and not awaited.
 */
#include "updater/extensions/actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/extensions/operations.h"
#include "core/fs/guarded_read.h"
#include "core/fs/private_dir.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/text/semver.h"
#include "updater/download.h"
#include "updater/signature.h"

namespace sv::updater::extensions {
namespace {

namespace target = core::log::target;
using core::root::CoreRoot;

// The entry is copied out while entries_mutex is held, so an install keeps one fixed version, size
// and signature even if the list changes meanwhile. An unknown id and an entry without a catalogue
// build both give nullopt.
std::optional<CatalogEntry> catalog_entry_of(const ExtensionService& service, std::string_view id) {
  std::lock_guard lock(service.entries_mutex);
  for (const ExtensionEntry& entry : service.entries) {
    if (entry.id == id) return entry.catalog;
  }
  return std::nullopt;
}

// Relies on the update_available flag of a fresh snapshot instead of comparing versions again. An
// id without a snapshot counts as not offered.
bool update_offered(const ExtensionService& service, std::string_view id) {
  const std::vector<ExtensionSnapshot> snapshots = extension_states_snapshot(service);
  return std::any_of(snapshots.begin(), snapshots.end(), [&](const ExtensionSnapshot& snapshot) {
    return snapshot.id == id && snapshot.update_available;
  });
}

// An install that would put an older build over the installed one.
Result<void> refuse_downgrade(const CoreRoot& core, const CatalogEntry& entry) {
  const core::extensions::InstalledMap installed = core.extensions.installed_map();
  const auto found = installed.find(entry.id);
  if (found == installed.end()) return {};
  const auto offered = core::text::parse_semver(entry.version);
  const auto current = core::text::parse_semver(found->second.version);
  // Only a strictly lower precedence is refused: 0.9.0 over 1.0.0 compares below zero and fails,
  // while 1.0.0 over 1.0.0 gives zero and may be installed again.
  if (offered && current && core::text::semver_precedence(*offered, *current) < 0) {
    return fail(fmt::format("extension {} {} is older than the installed {}", entry.id,
                            entry.version, found->second.version));
  }
  return {};
}

// With a configured folder `error` is left untouched, so the caller must pass in a cleared code.
std::filesystem::path temporary_parent(const ExtensionService& service, std::error_code& error) {
  if (service.temporary_dir) return *service.temporary_dir;
  return std::filesystem::temp_directory_path(error);
}

// Runs a core operation as a task of the runtime and awaits it.
asio::awaitable<Result<void>> run_core_task(const CoreRoot& core,
                                            asio::awaitable<Result<void>> operation) {
  // `core` is held by reference across the wait, so the caller has to keep the root alive until
  // this returns; both callers do so through a shared pointer.
  auto task = core.runtime.spawn(std::move(operation));
  co_return co_await task.join();
}

// Download, verification and installation of `entry` into `file`, the
// download file of a private folder that the caller removes.
asio::awaitable<Result<void>> fetch_and_install(std::shared_ptr<ExtensionService> service,
                                                CatalogEntry entry, std::filesystem::path file) {
  // The progress callback gets a plain pointer, which stays valid because this coroutine's own
  // `service` parameter lives until the awaited download has ended.
  ExtensionService* const states = service.get();
  const std::string id = entry.id;
  UpdateProgressCallback progress = [states, id](const UpdateProgress& report) {
    extension_state_replace(*states, id, ExtensionPhase::downloading(report));
  };
  SV_CO_TRY(const std::uint64_t written,
            co_await download_to_file(service->client, entry.url.text(), file,
                                      kExtensionDownloadLimit, std::move(progress)));

  // Reading back and verifying up to 256 MiB is blocking work.
  auto verify = [file, entry, key = service->public_key,
                 build_target = service->target]() -> Result<void> {
    // The bytes are read back from disk because the file, not the network stream, is what
    // install_extension receives below.
    SV_TRY(const std::string bytes, core::fs::read_guarded_file(file, kExtensionDownloadLimit));
    SV_TRY(const std::string comment, verify_minisign(bytes, entry.signature, key));
    // The comment is examined only after verify_minisign has returned it, since before that its
    // words prove nothing about the build.
    return check_trusted_comment(comment, entry, build_target);
  };
  const std::shared_ptr<CoreRoot>& core = service->core;
  SV_CO_TRY(co_await core->runtime.spawn_blocking(std::move(verify)));
  // Comes after the signature check, so a badly signed build of the wrong length reports the
  // signature. 1000 correctly signed bytes against a catalogue size of 999 fail here.
  if (written != entry.size) {
    co_return fail(
        fmt::format("extension size mismatch: expected {}, got {}", entry.size, written));
  }

  // Published once the checks have passed, so a refused build goes from Downloading straight to
  // Failed.
  extension_state_replace(*service, id, ExtensionPhase::installing());
  auto install =
      core::extensions::install_extension(core, entry.id, entry.version, file, entry.protocol);
  co_return co_await run_core_task(*core, std::move(install));
}

asio::awaitable<Result<void>> download_and_install(std::shared_ptr<ExtensionService> service,
                                                   std::string id) {
  std::optional<CatalogEntry> entry = catalog_entry_of(*service, id);
  if (!entry) co_return fail("extension is not available; refresh the catalog");
  // Runs before the first phase, the folder and the download, so a refused downgrade costs no
  // network traffic.
  SV_CO_TRY(refuse_downgrade(*service->core, *entry));

  // Announces the catalogue's size with nothing received yet, so the phase changes before the
  // server has answered.
  extension_state_replace(*service, id,
                          ExtensionPhase::downloading(DownloadProgress{entry->size, 0.0, 0}));
  std::error_code no_temporary;
  const std::filesystem::path parent = temporary_parent(*service, no_temporary);
  if (no_temporary) co_return fail(no_temporary.message());
  SV_CO_TRY(
      core::fs::PrivateDir folder,
      core::fs::PrivateDir::create(parent, kExtensionDownloadPrefix, target::kUpdaterExtensions));
  std::filesystem::path file = folder / std::string(kExtensionDownloadFile);
  // The result is kept, not passed up at once with SV_CO_TRY, because the folder still has to be
  // removed after a failure.
  Result<void> installed = co_await fetch_and_install(service, std::move(*entry), std::move(file));
  // The folder goes on the blocking pool, whatever the result; were this
  // task dropped before, the handle would remove it on the way out.
  auto remove = [moved = std::move(folder)]() mutable -> Result<void> {
    // Moving the handle into a local makes its destructor run here, on the blocking thread, and
    // not wherever the lambda itself is destroyed.
    core::fs::PrivateDir gone = std::move(moved);
    return {};
  };
  (void)co_await service->core->runtime.spawn_blocking(std::move(remove));
  co_return installed;
}

// The caller must hold the action lock. The two early returns, for an unknown id and for an update
// that is not offered, skip the closing phase and leave the entry as it was.
asio::awaitable<Result<void>> run_locked(std::shared_ptr<ExtensionService> service, std::string id,
                                         ExtensionAction action) {
  if (!core::extensions::supported_protocol_version(id)) co_return fail("unknown extension");
  const std::shared_ptr<CoreRoot> core = service->core;
  Result<void> result;
  switch (action) {
    case ExtensionAction::Disable:
    case ExtensionAction::Enable: {
      auto change =
          core::extensions::set_extension_enabled(core, id, action == ExtensionAction::Enable);
      result = co_await std::move(change);
      break;
    }
    case ExtensionAction::Update:
      if (!update_offered(*service, id)) co_return Result<void>{};
      [[fallthrough]];
    case ExtensionAction::Install: {
      auto install = download_and_install(service, id);
      result = co_await std::move(install);
      break;
    }
    case ExtensionAction::Remove: {
      extension_state_replace(*service, id, ExtensionPhase::installing());
      auto removal = core::extensions::uninstall_extension(core, id);
      result = co_await run_core_task(*core, std::move(removal));
      break;
    }
  }
  // Success and failure both pass through here after a `break`, so Idle also clears a Failed left
  // by an earlier action or refresh.
  extension_state_replace(
      *service, id,
      result ? ExtensionPhase::idle() : ExtensionPhase::failed(result.error().message()));
  co_return result;
}

}  // namespace

Result<void> check_trusted_comment(std::string_view comment, const CatalogEntry& entry,
                                   std::string_view build_target) {
  const std::string required[] = {
      fmt::format("product:skelvoran-ext-{}", entry.id),
      fmt::format("version:{}", entry.version),
      fmt::format("protocol:{}", entry.protocol),
      fmt::format("target:{}", build_target),
  };
  // Whole words are compared, in any order: for "ocr" a comment with
  // "product:skelvoran-ext-ocr-tiny" lacks the required product word.
  if (missing_trusted_word(comment, required)) {
    return fail(fmt::format("the signature is not for extension {} {} (protocol {}, target {})",
                            entry.id, entry.version, entry.protocol, build_target));
  }
  return {};
}

asio::awaitable<Result<void>> run_extension_action(std::shared_ptr<ExtensionService> service,
                                                   std::string id, ExtensionAction action) {
  // The guard lives in this frame until run_locked has finished, closing phase included, so the
  // next action cannot publish in between.
  core::runtime::AsyncMutex::Guard held = co_await service->action_lock.lock();
  co_return co_await run_locked(std::move(service), std::move(id), action);
}

asio::awaitable<Result<void>> spawn_extension_download(std::shared_ptr<ExtensionService> service,
                                                       std::string id, ExtensionAction action) {
  // The handle is copied first because `service` is moved away in the next statement.
  const core::runtime::RuntimeHandle runtime = service->core->runtime;
  auto task = runtime.spawn(run_extension_action(std::move(service), std::move(id), action));
  co_return co_await task.join();
}

asio::awaitable<Result<void>> auto_update_extension(std::shared_ptr<ExtensionService> service,
                                                    std::string id) {
  // `id` is passed as a copy since the warning below still needs it.
  auto update = run_extension_action(std::move(service), id, ExtensionAction::Update);
  Result<void> updated = co_await std::move(update);
  if (!updated) {
    core::log::warn(target::kUpdaterExtensions, "extension {} update failed: {}", id,
                    updated.error().full());
  }
  co_return updated;
}

asio::awaitable<Result<void>> catalogue_refresh_task(std::shared_ptr<ExtensionService> service) {
  auto refresh = refresh_extension_catalog(std::move(service));
  auto refreshed = co_await std::move(refresh);
  if (!refreshed) {
    core::log::warn(target::kUpdaterExtensions, "extension catalog refresh failed: {}",
                    refreshed.error().message());
    co_return fail(std::move(refreshed.error()));
  }
  co_return Result<void>{};
}

void start_catalogue_refresh_if_due(const std::shared_ptr<ExtensionService>& service,
                                    std::chrono::steady_clock::time_point now) {
  if (service->catalog_endpoint.empty()) return;
  {
    // The check and the new time stamp share one lock, so two simultaneous callers cannot both
    // find the refresh due.
    std::lock_guard lock(service->background_mutex);
    const auto& last = service->background_refreshed;
    // Without an earlier start the refresh is due at once; after exactly 86,400 seconds the
    // comparison is false and it is due again.
    if (last && now - *last < kCatalogRefreshInterval) return;
    // Records the start, not the success, so a failed refresh also waits out the full interval.
    service->background_refreshed = now;
  }
  (void)service->core->runtime.spawn(catalogue_refresh_task(service));
}

}  // namespace sv::updater::extensions
