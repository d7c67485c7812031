/*
 * Posts a usage report when the stored state shows none for today and the running version, or a
 * first report still pending. The task holds the usage lock from reading the state to the last
 * save, so two reports never work from the same stored state. The day's identifier is saved before
 * the request, and the marks of a sent report only after the endpoint has accepted it, so a failed
 * attempt is repeated under the same identifier that day.
 */
#include "updater/usage/report.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/db/uuid.h"
#include "core/fs/guarded_read.h"
#include "core/interface_language.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/text/semver.h"
#include "updater/http.h"
#include "updater/target.h"
#include "updater/updater.h"
#include "updater/usage/state.h"

namespace sv::updater::usage {
namespace {

#ifdef _WIN32
constexpr std::string_view kSystem = "windows";
#else
constexpr std::string_view kSystem = "linux";
#endif

// Where this process reports to: none outside the production environment or
// without a usage endpoint.
std::optional<std::string> report_destination(const Updater& updater) {
  if (!updater.core->paths.production) return std::nullopt;
  return usage_endpoint(updater.config);
}

// A fresh state of the day; the first report is pending for an installation
// that has neither checked for updates nor finished its onboarding.
DailyState new_daily_state(const core::settings::Settings& settings, const std::string& today) {
  DailyState state;
  state.day = today;
  state.daily_id = core::db::random_uuid_v4();
  // Either sign of earlier use is enough, so an installation in use that merely lacks a state file
  // reports as "active".
  state.first_pending = !settings.update.last_checked_at && !settings.onboarding.completed;
  return state;
}

// The state to report with, and whether it differs from the stored one.
std::pair<DailyState, bool> choose_daily_state(std::optional<DailyState> stored,
                                               const core::settings::Settings& settings,
                                               const std::string& today) {
  // A state of another format version is dropped whole, including what it says about the last
  // report.
  if (!stored || stored->version != kUsageStateVersion) {
    return {new_daily_state(settings, today), true};
  }
  // A malformed identifier is replaced even on the same day.
  if (stored->day == today && is_canonical_uuid_v4(stored->daily_id)) {
    return {std::move(*stored), false};
  }
  // Only the day and the identifier change. The pending flag, the install week and the last report
  // carry over, so a first report that failed yesterday is still "first" today.
  stored->day = today;
  stored->daily_id = core::db::random_uuid_v4();
  return {std::move(*stored), true};
}

Payload build_payload(const DailyState& state, const std::string& today,
                      const std::string& running_version, core::InterfaceLanguage language,
                      const core::extensions::InstalledMap& installed) {
  Payload payload;
  payload.daily_id = state.daily_id;
  payload.kind = state.first_pending ? "first" : "active";
  payload.version = running_version;
  payload.system = kSystem;
  payload.arch = kArchitecture;
  payload.language = core::language_tag(language);
  // Counts from the last accepted report: one on 1 March followed by one on 4 March gives 3.
  // Without an earlier report the field stays unset.
  if (state.last_sent_day) payload.days_since_last = days_between(*state.last_sent_day, today);
  payload.install_week = state.install_week;
  // With no earlier report the comparison also holds, and copying the empty optional leaves the
  // field empty.
  if (state.last_sent_version != running_version)
    payload.previous_version = state.last_sent_version;
  for (const auto& [id, extension] : installed) {  // the map keeps ids in order
    payload.extensions.push_back({id, extension.version, extension.enabled});
  }
  return payload;
}

// The closure owns its path and state because the write runs on a pool thread; the caller goes on
// with its own copy.
asio::awaitable<Result<void>> save_on_pool(const core::runtime::RuntimeHandle& runtime,
                                           std::filesystem::path path, DailyState state) {
  auto save = [path = std::move(path), state = std::move(state)]() -> Result<void> {
    return save_usage_state(path, state);
  };
  co_return co_await runtime.spawn_blocking(std::move(save));
}

asio::awaitable<Result<void>> run_report(std::shared_ptr<Updater> updater, std::string endpoint) {
  core::root::CoreRoot& core = *updater->core;
  const core::settings::Settings settings = core::root::settings_snapshot(core);
  // Read once, so a report that runs past midnight is recorded under the day it began.
  const std::string today = utc_day_text(updater->clock->utc_now());
  const std::filesystem::path path = core::paths::environment_data_dir(core.paths) /
                                     std::filesystem::path(std::string(kUsageStateFile));
  const std::string running_version = core::text::semver_text(updater->running_version);

  auto read = [path]() -> Result<std::optional<std::string>> {
    return core::fs::read_guarded_file_if_present(path, core::fs::kMaxStateFileBytes);
  };
  auto text = co_await core.runtime.spawn_blocking(std::move(read));
  // A failed read ends the report; going on as if no state existed would overwrite the stored one.
  if (!text) co_return fail(std::move(text.error()).context("read usage state"));
  std::optional<DailyState> stored;
  if (*text) {
    // Content that is no state counts as none; the next save replaces it.
    if (auto parsed = parse_usage_state(**text)) stored = std::move(*parsed);
  }

  auto [state, changed] = choose_daily_state(std::move(stored), settings, today);
  // Saved even when no report turns out to be due, so the identifier stays the same for the rest
  // of the day.
  if (changed) {
    SV_CO_TRY(co_await save_on_pool(core.runtime, path, state));
  }

  // An update on a day already reported makes a second report due: 2.0.9 sent, 2.1.0 now running.
  const bool due = state.first_pending || state.last_sent_day != today ||
                   state.last_sent_version != running_version;
  if (!due) co_return Result<void>{};

  // Fixed at the first attempt and saved before sending, so a retry in a later week still names
  // the original week.
  if (state.first_pending && !state.install_week) {
    state.install_week = iso_week_text(today);
    SV_CO_TRY(co_await save_on_pool(core.runtime, path, state));
  }

  // Built before the sent marks change below, because it describes the previous report from them.
  const Payload payload = build_payload(state, today, running_version, settings.appearance.language,
                                        core.extensions.installed_map());
  SV_CO_TRY(const HttpClient client, build_http_client(core.runtime, updater->config));
  std::vector<HttpHeader> headers{{"Content-Type", "application/json"}};
  std::string body = core::json::write_document(payload).dump();
  auto answer = co_await client.post(std::move(endpoint), std::move(headers), std::move(body));
  if (!answer) {
    co_return fail(std::move(answer.error().error).context("usage report request failed"));
  }
  // Any other status, even another success code, leaves the report unsent and due again.
  if (answer->status() != 204) {
    co_return fail(fmt::format("usage endpoint answered {}", http_status_text(answer->status())));
  }

  state.first_pending = false;
  state.last_sent_day = today;
  state.last_sent_version = running_version;
  SV_CO_TRY(co_await save_on_pool(core.runtime, path, state));
  co_return Result<void>{};
}

}  // namespace

// Drops all trailing slashes before the path is added, so "host//" counts as "host"; a base that
// is empty or only slashes gives none.
std::optional<std::string> usage_endpoint(const UpdaterConfig& config) {
  std::string_view base = config.api_base;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return std::nullopt;
  return fmt::format("{}{}", base, kUsagePath);
}

// Holds the updater by value, which keeps the lock alive until the guard is released. The
// destination is checked first, so a process that reports nowhere never waits for the lock.
asio::awaitable<Result<void>> usage_report_task(std::shared_ptr<Updater> updater) {
  std::optional<std::string> endpoint = report_destination(*updater);
  if (!endpoint) co_return Result<void>{};
  core::runtime::AsyncMutex::Guard held = co_await updater->usage_lock.lock();
  Result<void> reported = co_await run_report(updater, std::move(*endpoint));
  if (!reported) {
    core::log::debug(core::log::target::kUpdaterUsage, "update usage report skipped: {}",
                     reported.error().full());
  }
  co_return reported;
}

void spawn_usage_report(const std::shared_ptr<Updater>& updater) {
  // Checked here as well to avoid starting a task with nothing to do.
  if (!report_destination(*updater)) return;
  (void)updater->core->runtime.spawn(usage_report_task(updater));
}

}  // namespace sv::updater::usage
