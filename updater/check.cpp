/*
 * Finds out which release, if any, this copy should be offered, and downloads the one selected. A
 * check asks the endpoints in turn, puts the verdict into the updater's shared state, lets an
 * automatic run decide on silent installation, then stamps the time and publishes the status. The
 * download starts from that stored selection and hands the verified package back to it, so a check
 * has to select a release first. Shared state may change at each co_await, which is why it is
 * looked up again afterwards.
 */
#include "updater/check.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "updater/http.h"
#include "updater/manifest.h"
#include "updater/os.h"
#include "updater/updater.h"
#include "updater/announcement/service.h"
#include "updater/usage/report.h"

namespace sv::updater {
namespace {

namespace target = core::log::target;

// The platform keys the release is selected with.
std::vector<std::string> check_keys(const Updater& updater) {
  // The notify key replaces the keys derived from the install kind, so such a build is matched
  // against that single key.
  if (updater.kind.variant == InstallKind::Variant::Unmanaged && updater.notify_key) {
    return {*updater.notify_key};
  }
  return update_target_keys(updater.kind);
}

bool asks_endpoints(const Updater& updater) {
  return updater.kind.variant != InstallKind::Variant::Unmanaged || updater.notify_key;
}

// What one endpoint said: that it has no manifest (404), or a verdict.
struct EndpointAnswer {
  bool missing = false;
  std::optional<SelectedRelease> verdict;
};

// The result has three shapes that the caller tells apart: an error means try the next endpoint,
// `missing` means the same but is remembered, and anything else is final, even with an empty
// verdict.
asio::awaitable<Result<EndpointAnswer>> ask_endpoint(const Updater& updater, const Url& endpoint,
                                                     const CheckContext& context) {
  auto sent = co_await updater.client.get(endpoint.text(), updater.manifest_timeout);
  if (!sent) co_return fail(std::move(sent.error()).context("request failed"));
  const long status = sent->status();
  // Neither missing nor a release: the caller takes this as a final "no update" and stops.
  if (status == 204) co_return EndpointAnswer{};
  if (status == 404) co_return EndpointAnswer{.missing = true, .verdict = std::nullopt};
  if (status < 200 || status > 299) {
    co_return fail(fmt::format("endpoint answered {}", http_status_text(status)));
  }
  SV_CO_TRY(const std::string body, co_await http_read_body(std::move(*sent), kManifestBodyLimit));
  SV_CO_TRY(const UpdateManifest manifest, parse_update_manifest(body));
  co_return EndpointAnswer{.missing = false,
                           .verdict = select_update_for_target(manifest, context)};
}

// The verdict of the endpoints, tried one after another.
asio::awaitable<Result<std::optional<SelectedRelease>>> fetch_verdict(
    const Updater& updater, const std::vector<Url>& endpoints) {
  // Built once before the loop, so each endpoint's manifest is judged against the same version,
  // system build and keys.
  CheckContext context;
  context.running_version = updater.running_version;
  context.windows_build = windows_build_number();
  context.keys = check_keys(updater);

  bool manifest_missing_seen = false;
  std::optional<Error> last_endpoint_error;
  for (const Url& endpoint : endpoints) {
    auto answer = co_await ask_endpoint(updater, endpoint, context);
    if (!answer) {
      core::log::warn(target::kUpdaterChannel, "update manifest {} unusable: {}", endpoint.text(),
                      answer.error().full());
      // A later failure overwrites this one; the earlier causes remain in the log alone.
      last_endpoint_error = std::move(answer.error());
      continue;
    }
    if (answer->missing) {
      core::log::info(target::kUpdaterChannel, "update manifest {} does not exist",
                      endpoint.text());
      manifest_missing_seen = true;
      continue;
    }
    co_return std::move(answer->verdict);
  }
  // A manifest missing from one endpoint outweighs failures of the others.
  if (manifest_missing_seen) {
    core::log::info(target::kUpdaterChannel, "no 2.x release has been published yet");
    co_return std::nullopt;
  }
  // No error was kept if the loop never ran, so an empty list ends with kNoUpdateEndpoint as the
  // innermost cause, where check_found_no_endpoint looks for it.
  Error cause =
      last_endpoint_error ? std::move(*last_endpoint_error) : Error(std::string(kNoUpdateEndpoint));
  co_return fail(std::move(cause).context("failed to check for updates"));
}

// The silent flag after an automatic verdict.
asio::awaitable<void> decide_silent_install(std::shared_ptr<Updater> updater) {
  auto probe = [updater]() -> Result<bool> {
    return probe_update_dir_writable(updater->kind, updater->executable);
  };
  // The probe touches the file system, so it runs on a blocking thread. Its copy of the shared
  // pointer keeps the updater alive meanwhile.
  const Result<bool> writable = co_await updater->core->runtime.spawn_blocking(std::move(probe));
  // Both locks are taken after the co_await, so neither is held across a suspension. Code that
  // needs both mutexes must keep this order, failed version first, to avoid a deadlock.
  std::lock_guard failed_lock(updater->failed_version_mutex);
  std::lock_guard state_lock(updater->state_mutex);
  const std::optional<SelectedRelease>& selected = updater->state.selected;
  // The selection may have been cleared while the probe ran.
  if (!selected) co_return;
  updater->state.silent_ready =
      writable.value_or(false) &&
      core::text::semver_text(selected->version) != updater->failed_install_version;
}

}  // namespace

asio::awaitable<Result<UpdateStatus>> check_for_updates(std::shared_ptr<Updater> updater,
                                                        bool automatic) {
  usage::spawn_usage_report(updater);
  announcement::announcement_endpoints(updater);
  if (asks_endpoints(*updater)) {
    SV_CO_TRY(const std::vector<Url> endpoints, updater->endpoints());
    if (automatic && endpoints.empty()) {
      // The exchange returns the old value, so even among concurrent checks just one sees false
      // and logs.
      if (!updater->no_endpoint_logged.exchange(true)) {
        core::log::info(target::kUpdater,
                        "this build has no update endpoint; updates are not checked");
      }
      co_return update_status_snapshot(*updater);
    }
    SV_CO_TRY(std::optional<SelectedRelease> verdict, co_await fetch_verdict(*updater, endpoints));
    set_update_state(*updater, std::move(verdict));
    // Must follow set_update_state, because it reads the selection stored there.
    if (automatic) co_await decide_silent_install(updater);
  }

  const std::string now =
      core::time::format_rfc3339(updater->clock->utc_now(), core::time::UtcSuffix::PlusZero);
  if (auto stamped = co_await persist_update_setting(updater, "lastCheckedAt", now); !stamped) {
    core::log::warn(target::kUpdater, "persist update check timestamp failed: {}",
                    stamped.error().message());
  }
  UpdateStatus status = update_status_snapshot(*updater);
  publish_update_status(*updater);
  co_return status;
}

bool check_found_no_endpoint(const Error& error) {
  // The last link of the chain is the root cause, so the context added by fetch_verdict does not
  // hide it.
  return error.chain().back() == kNoUpdateEndpoint;
}

asio::awaitable<Result<UpdateDetails>> download_and_verify_update(std::shared_ptr<Updater> updater,
                                                                  std::string version,
                                                                  UpdateProgressCallback progress) {
  SV_CO_TRY(const SelectedRelease release, selected_release_for(*updater, version));
  ReleaseDownload options;
  options.temporary_dir = updater->temporary_dir;
  options.progress = std::move(progress);
  SV_CO_TRY(VerifiedDownload download,
            co_await download_release_package(updater->client, release, updater->kind,
                                              updater->public_key, std::move(options)));
  core::log::info(target::kUpdater, "update {} downloaded to {}", version,
                  core::fs::path_utf8(download.package));

  // Copied now because the next call moves `download` away, and the cleanup still needs the path.
  const std::filesystem::path directory = download.directory;
  auto stored = store_verified_download(*updater, version, std::move(download));
  if (!stored) {
    // A package that no release holds is of no use to anyone.
    auto remove = [directory]() -> Result<void> {
      std::error_code ignored;
      // Removal errors are dropped so that the caller gets the reason the package was refused.
      std::filesystem::remove_all(directory, ignored);
      return {};
    };
    (void)co_await updater->core->runtime.spawn_blocking(std::move(remove));
  }
  co_return stored;
}

}  // namespace sv::updater
