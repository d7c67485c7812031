/*
 * Keeps the state of the known extensions and refreshes it from the catalogue. A refresh takes the
 * action lock, fetches and parses the catalogue, writes the outcome into the entries, tells the
 * listener and then starts a task for each extension with an update on offer. Readers get
 * snapshots, which join the entries with the installed map and work out whether an update is
 * available. Changes to a phase go through extension_state_replace, which also notifies.
 */
#include "updater/extensions/service.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/root/core_root.h"
#include "core/text/semver.h"
#include "updater/extensions/actions.h"
#include "updater/url.h"

namespace sv::updater::extensions {
namespace {

// The order of the table becomes the order of the entries and thereby of every snapshot and of the
// listener's summary.
std::vector<ExtensionEntry> initial_entries() {
  std::vector<ExtensionEntry> entries;
  for (const auto& known : core::extensions::kKnownExtensions) {
    entries.push_back(ExtensionEntry{ExtensionPhase::idle(), std::nullopt, std::string(known.id)});
  }
  return entries;
}

bool offers_update(const ExtensionEntry& entry,
                   const std::optional<core::extensions::InstalledExtension>& installed) {
  if (!entry.catalog || !installed) return false;
  const auto supported = core::extensions::supported_protocol_version(entry.id);
  // Being in the catalogue list is not sufficient, because that takes any known row; here the
  // protocol has to be the supported one for this id.
  if (!supported || entry.catalog->protocol != *supported) return false;
  const auto offered = core::text::parse_semver(entry.catalog->version);
  const auto current = core::text::parse_semver(installed->version);
  if (!offered || !current) return false;
  return core::text::semver_precedence(*offered, *current) > 0;
}

asio::awaitable<Result<std::vector<CatalogEntry>>> fetch_catalog(const ExtensionService& service) {
  if (service.catalog_endpoint.empty()) co_return fail("this build has no extension catalog");
  SV_CO_TRY(const Url endpoint, Url::parse(service.catalog_endpoint));
  const char separator = endpoint.text().find('?') == std::string::npos ? '?' : '&';
  std::string url = fmt::format("{}{}target={}", endpoint.text(), separator, service.target);
  const std::optional<std::chrono::milliseconds> limit = service.catalog_timeout;
  SV_CO_TRY(HttpResponse response, co_await service.client.get(std::move(url), limit));
  const long status = response.status();
  // Other statuses go on to the body, which then has to parse as a catalogue.
  if (status >= 400 && status <= 599) {
    co_return fail(fmt::format("extension catalog answered {}", http_status_text(status)));
  }
  SV_CO_TRY(const std::string body,
            co_await http_read_body(std::move(response), kCatalogBodyLimit));
  co_return parse_extension_catalog(body);
}

// Rewrites every entry, whatever its phase. The caller holds the action lock, so no extension
// action is under way whose progress this could overwrite.
void apply_catalog(ExtensionService& service, const Result<std::vector<CatalogEntry>>& fetched) {
  std::lock_guard lock(service.entries_mutex);
  for (ExtensionEntry& entry : service.entries) {
    // Cleared before the outcome is looked at, so an extension that is gone from the new
    // catalogue, or a failed refresh, leaves no old offer behind.
    entry.catalog.reset();
    if (!fetched) {
      entry.phase = ExtensionPhase::failed(fetched.error().message());
      continue;
    }
    entry.phase = ExtensionPhase::idle();
    // The first match is the sole one, since the parser refuses two compatible entries with the
    // same id.
    const auto found = std::find_if(fetched->begin(), fetched->end(),
                                    [&](const CatalogEntry& c) { return c.id == entry.id; });
    if (found != fetched->end()) entry.catalog = *found;
  }
}

// The refresh under the action lock, which the caller holds.
asio::awaitable<Result<std::vector<ExtensionSnapshot>>> refresh_holding_lock(
    std::shared_ptr<ExtensionService> service) {
  const Result<std::vector<CatalogEntry>> fetched = co_await fetch_catalog(*service);
  apply_catalog(*service, fetched);
  // Comes before the error return so that the listener also sees the Failed phases.
  notify_extension_states(*service);
  if (!fetched) co_return fail(fetched.error());

  // Taken after the entries are updated, as update_available depends on the catalogue entries just
  // stored. The same list is used to start the updates and as the answer, so the answer shows the
  // state before those updates run.
  std::vector<ExtensionSnapshot> snapshots = extension_states_snapshot(*service);
  for (const ExtensionSnapshot& snapshot : snapshots) {
    // Each waits for the action lock, so it runs after this refresh.
    if (snapshot.update_available) {
      (void)service->core->runtime.spawn(auto_update_extension(service, snapshot.id));
    }
  }
  co_return snapshots;
}

}  // namespace

std::string_view phase_name(ExtensionPhase::Kind kind) {
  switch (kind) {
    case ExtensionPhase::Kind::Idle:
      return "Idle";
    case ExtensionPhase::Kind::Downloading:
      return "Downloading";
    case ExtensionPhase::Kind::Installing:
      return "Installing";
    case ExtensionPhase::Kind::Failed:
      return "Failed";
  }
  // Reached just for a value outside the enumeration; the switch has no default, which lets a
  // compiler warn when a new kind is not handled.
  return "Idle";
}

ExtensionService::ExtensionService(ExtensionServiceParts parts)
    : core(std::move(parts.core)),
      client(std::move(parts.client)),
      catalog_endpoint(std::move(parts.catalog_endpoint)),
      public_key(std::move(parts.public_key)),
      listener(std::move(parts.listener)),
      temporary_dir(std::move(parts.temporary_dir)),
      target(std::move(parts.target)),
      catalog_timeout(parts.catalog_timeout),
      entries(initial_entries()) {}

std::string catalog_endpoint(const UpdaterConfig& config) {
  std::string_view base = config.api_base;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.empty()) return {};
  return fmt::format("{}{}", base, kCatalogPath);
}

asio::awaitable<Result<std::vector<ExtensionSnapshot>>> refresh_extension_catalog(
    std::shared_ptr<ExtensionService> service) {
  core::runtime::AsyncMutex::Guard held = co_await service->action_lock.lock();
  co_return co_await refresh_holding_lock(std::move(service));
}

std::vector<ExtensionSnapshot> extension_states_snapshot(const ExtensionService& service) {
  // A local copy taken before the entries lock, so the registry's lock is not requested while the
  // entries are locked. The two halves may therefore stem from slightly different moments.
  const core::extensions::InstalledMap installed = service.core->extensions.installed_map();
  std::lock_guard lock(service.entries_mutex);
  std::vector<ExtensionSnapshot> snapshots;
  snapshots.reserve(service.entries.size());
  for (const ExtensionEntry& entry : service.entries) {
    std::optional<core::extensions::InstalledExtension> record;
    if (const auto found = installed.find(entry.id); found != installed.end()) {
      record = found->second;
    }
    // Has to be worked out before the next statement, which moves record away.
    const bool update = offers_update(entry, record);
    snapshots.push_back(
        ExtensionSnapshot{entry.phase, entry.id, entry.catalog, std::move(record), update});
  }
  return snapshots;
}

void extension_state_replace(ExtensionService& service, std::string_view id, ExtensionPhase phase) {
  {
    // The inner block ends the lock before the notification. The snapshot made there locks the
    // same mutex, which is not recursive, so holding it on would deadlock.
    std::lock_guard lock(service.entries_mutex);
    const auto found = std::find_if(service.entries.begin(), service.entries.end(),
                                    [&](const ExtensionEntry& entry) { return entry.id == id; });
    if (found != service.entries.end()) found->phase = std::move(phase);
  }
  notify_extension_states(service);
}

void notify_extension_states(const ExtensionService& service) {
  // Without a listener no snapshot is built. With one, the snapshot is complete and the entries
  // lock released before the call, so the listener may itself ask for a snapshot.
  if (service.listener) service.listener(extension_states_snapshot(service));
}

// The returned function owns the handle it posts through, so it does not depend on the caller's
// copy.
ExtensionStateListener ui_extension_listener(UpdaterUi ui) {
  return [ui = std::move(ui)](const std::vector<ExtensionSnapshot>& snapshots) {
    std::string summary;
    for (const ExtensionSnapshot& snapshot : snapshots) {
      if (!summary.empty()) summary += ", ";
      // Takes the name of the phase alone; download progress and the failure message stay in the
      // snapshots.
      summary += fmt::format("{} {}", snapshot.id, phase_name(snapshot.phase.kind));
    }
    ui.ui_extension_changed(std::move(summary));
  };
}

}  // namespace sv::updater::extensions
