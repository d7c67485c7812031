/*
 * Runs an announcement check from the first request to the user's answer. announcement_endpoints
 * spawns run_announcement_check, which takes the gate's lock and leaves the sequence to
 * check_under_lock: throttle, fetch, load of the remembered state, choice, save, prompt, answer.
 * The gate carries the last check time and the shown flag between checks that share it, while the
 * state file carries shown days and dismissals across restarts. The shown day must be on disk
 * before the prompt opens or an event leaves. Events run as detached tasks, so a failed one cannot
 * change the check's result.
 */
#include "updater/announcement/service.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <ctime>
#include <utility>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"
#include "updater/http.h"
#include "updater/os.h"

namespace sv::updater::announcement {
namespace {

namespace target = core::log::target;
using core::InterfaceLanguage;

constexpr std::string_view kAnnouncementsPath = "/api/v1/announcements";
constexpr std::string_view kSnapshotPath = "/skelvoran/announcements.json";
constexpr std::string_view kEventsPath = "/api/v1/announcement-events";

std::string trimmed(std::string_view text) {
  return std::string(core::text::trim_unicode_whitespace(text));
}

const std::string& in_language(const Localized& text, InterfaceLanguage language) {
  // Any language other than EnUS reads the Chinese text.
  return language == InterfaceLanguage::EnUS ? text.en_us : text.zh_cn;
}

// The service's own button labels.
std::string fixed_label(ButtonKind kind, InterfaceLanguage language) {
  const bool english = language == InterfaceLanguage::EnUS;
  switch (kind) {
    case ButtonKind::DontRemind:
      return english ? "Don't remind me" : "不再提醒";
    case ButtonKind::Later:
      return english ? "Later" : "稍后";
    case ButtonKind::Close:
      return english ? "Close" : "关闭";
    case ButtonKind::GotIt:
      return english ? "Got it" : "知道了";
    // An action's label comes from the announcement itself, so build_announcement_prompt adds that
    // button without asking here.
    case ButtonKind::Action:
      break;
  }
  return {};
}

std::string base_without_slash(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// application/x-www-form-urlencoded: unreserved bytes stay, a blank is "+".
std::string form_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative; unsigned, it prints as two hex
    // digits, so 0xE6 gives "%E6".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '*') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

// The events address: the API endpoint's scheme and host (and port) with
// the events path; none when the endpoint does not parse.
std::optional<std::string> events_url(std::string_view api_endpoint) {
  CURLU* url = curl_url();
  if (url == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // c_str() ends at the first NUL, so an endpoint with one inside would be parsed cut short; the
  // condition below refuses it.
  const std::string endpoint(api_endpoint);
  const std::string path(kEventsPath);
  // Setting a relative URL resolves it against the one already set.
  if (endpoint.find('\0') == std::string::npos &&
      curl_url_set(url, CURLUPART_URL, endpoint.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, path.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      // The text belongs to curl, so it is copied before curl_free releases it.
      out = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(url);
  return out;
}

asio::awaitable<Result<void>> save_on_pool(const core::runtime::RuntimeHandle& runtime,
                                           std::filesystem::path path, Remembered state) {
  // The job runs on another thread, so it owns its path and state instead of pointing into the
  // caller's frame.
  auto save = [path = std::move(path), state = std::move(state)]() -> Result<void> {
    return save_announcement_state(path, state);
  };
  co_return co_await runtime.spawn_blocking(std::move(save));
}

asio::awaitable<Result<void>> post_event(core::runtime::RuntimeHandle runtime, UpdaterConfig config,
                                         std::string url, std::string body) {
  SV_CO_TRY(const HttpClient client, build_http_client(runtime, config));
  // The answer is dropped unread, whatever its status.
  std::vector<HttpHeader> headers{{"Content-Type", "application/json"}};
  auto answer = co_await client.post(std::move(url), std::move(headers), std::move(body));
  if (!answer) co_return fail(std::move(answer.error().error));
  co_return Result<void>{};
}

// Spawned detached by send_announcement_event, so all parameters are taken by value and live in
// the coroutine frame after the caller has gone on.
asio::awaitable<Result<void>> report_event(core::runtime::RuntimeHandle runtime,
                                           UpdaterConfig config, std::string url,
                                           std::string body) {
  Result<void> sent =
      co_await post_event(std::move(runtime), std::move(config), std::move(url), std::move(body));
  if (!sent) {
    core::log::debug(target::kUpdaterAnnouncement, "announcement event skipped: {}",
                     sent.error().full());
  }
  co_return sent;
}

// The announcements of the API, else of the snapshot.
asio::awaitable<Result<std::vector<Announcement>>> fetch_from_sources(
    const AnnouncementCheck& check, InterfaceLanguage language) {
  const std::string query = announcement_query_url(check.sources.api, check.running_version,
                                                   windows_build_number(), language);
  auto api = co_await fetch_announcements(check.core->runtime, check.config, query);
  // A successful answer is final even with no items; only an error leads to the snapshot.
  if (api) co_return api;
  core::log::debug(target::kUpdaterAnnouncement,
                   "announcement api unavailable, trying snapshot: {}", api.error().full());
  // Without a snapshot the API's error is the result. With one, the snapshot's outcome replaces it
  // and the API's error stays only in the log line above.
  if (!check.sources.snapshot) co_return api;
  co_return co_await fetch_announcements(check.core->runtime, check.config,
                                         *check.sources.snapshot);
}

// The steps after the gate's lock is held.
asio::awaitable<Result<void>> check_under_lock(AnnouncementCheck& check) {
  AnnouncementGate& gate = *check.gate;
  if (gate.shown_since_start) co_return Result<void>{};
  const auto started = check.clock->now();
  // The comparison is strict: a check 59 s after the last one is skipped, one at exactly 60 s
  // runs.
  if (gate.last_check && started - *gate.last_check < kAnnouncementThrottle) {
    co_return Result<void>{};
  }
  // Set before the fetch, so a failed check also uses up its minute.
  gate.last_check = started;

  core::root::CoreRoot& core = *check.core;
  const InterfaceLanguage language = core::root::settings_snapshot(core).appearance.language;
  SV_CO_TRY(std::vector<Announcement> items, co_await fetch_from_sources(check, language));

  // The clock is read once after the fetch, so the matching and the local day judge the same
  // instant.
  const core::time::UtcTime now = check.clock->utc_now();
  const Day today = check.local_day(now);
  const std::filesystem::path path = core::paths::environment_data_dir(core.paths) /
                                     std::filesystem::path(std::string(kAnnouncementStateFile));
  auto load = [path]() -> Result<Remembered> { return load_announcement_state(path); };
  SV_CO_TRY(Remembered state, co_await core.runtime.spawn_blocking(std::move(load)));

  std::vector<Announcement> matching;
  const std::optional<std::uint64_t> build = windows_build_number();
  for (Announcement& item : items) {
    if (announcement_matches(item, now, check.running_version, build)) {
      matching.push_back(std::move(item));
    }
  }
  // At most one announcement a local day, whatever its repeat rule.
  if (state.last_shown_day == today) co_return Result<void>{};
  // Points into `matching`, which must stay unchanged until the last use of `chosen` below.
  const Announcement* chosen = choose_announcement(matching, state, today);
  if (chosen == nullptr) co_return Result<void>{};

  // Set before the save, so even when saving fails later checks on this gate return at once.
  gate.shown_since_start = true;
  record_shown(state, chosen->id, today);
  // A failed save ends the check here, before the prompt. A process that ends while the prompt is
  // open still finds the day recorded at its next start. The state is passed as a copy because a
  // dismissal changes it again below.
  SV_CO_TRY(co_await save_on_pool(core.runtime, path, state));

  const auto report = [&](std::string_view event) {
    send_announcement_event(core.runtime, check.config, check.sources.api, chosen->id,
                            std::string(event));
  };
  report("shown");
  // The caller still holds the gate's lock while the user decides. A second check waits for it,
  // then finds shown_since_start set and ends.
  const PromptOutcome outcome =
      co_await check.ui.ui_show_announcement(build_announcement_prompt(*chosen, language));
  switch (outcome) {
    case PromptOutcome::Clicked:
      report("clicked");
      if (chosen->action) check.ui.ui_open_announcement_link(chosen->action->url);
      break;
    case PromptOutcome::Dismissed:
      report("dismissed");
      record_dismissed(state, chosen->id);
      SV_CO_TRY(co_await save_on_pool(core.runtime, path, std::move(state)));
      break;
    case PromptOutcome::Closed:
      // A "once" item is already recorded as shown; a daily one comes back
      // on a later day.
      break;
  }
  co_return Result<void>{};
}

}  // namespace

std::optional<AnnouncementSources> announcement_sources(const UpdaterConfig& config) {
  const std::string api = base_without_slash(config.api_base);
  if (api.empty()) return std::nullopt;
  AnnouncementSources sources{fmt::format("{}{}", api, kAnnouncementsPath), std::nullopt};
  if (const std::string download = base_without_slash(config.download_base); !download.empty()) {
    sources.snapshot = fmt::format("{}{}", download, kSnapshotPath);
  }
  return sources;
}

// Only the version is encoded here. Its build part may hold a "+", which a form decoder would read
// as a blank, so "2.1.0+b.7" is sent as "2.1.0%2Bb.7".
std::string announcement_query_url(std::string_view api, const core::text::SemVer& running_version,
                                   std::optional<std::uint64_t> windows_build,
                                   InterfaceLanguage language) {
  std::string url =
      fmt::format("{}?app_version={}&platform={}", api,
                  form_encode(core::text::semver_text(running_version)), kAnnouncementPlatform);
  if (windows_build) url += fmt::format("&os={}", *windows_build);
  url += fmt::format("&locale={}", core::language_tag(language));
  return url;
}

Day local_calendar_day(core::time::UtcTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
  // tzset reads TZ again on each call, since localtime_r need not do so. tm counts years from 1900
  // and months from 0: 2026-03-01 arrives as 126, 2, 1.
  std::tm local{};
  ::tzset();
  ::localtime_r(&seconds, &local);
  return day_text(
      std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                  std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                  std::chrono::day(static_cast<unsigned>(local.tm_mday))});
}

AnnouncementPrompt build_announcement_prompt(const Announcement& item, InterfaceLanguage language) {
  AnnouncementPrompt prompt;
  prompt.id = item.id;
  prompt.level = item.important;
  prompt.title = trimmed(in_language(item.title, language));
  prompt.body = trimmed(in_language(item.body, language));
  const auto add = [&](ButtonKind kind) {
    prompt.buttons.push_back({fixed_label(kind, language), kind});
  };
  // The action button goes in first, ahead of the fixed ones.
  if (item.action) {
    prompt.buttons.push_back(
        {trimmed(in_language(item.action->label, language)), ButtonKind::Action});
  }
  if (item.daily) {
    add(ButtonKind::DontRemind);
    add(ButtonKind::Later);
  } else {
    // A non-daily item gets no dismiss button, since being shown already retires it.
    add(item.action ? ButtonKind::Close : ButtonKind::GotIt);
  }
  return prompt;
}

void send_announcement_event(const core::runtime::RuntimeHandle& runtime,
                             const UpdaterConfig& config, std::string_view api_endpoint,
                             std::string id, std::string event) {
  // An endpoint that does not parse drops the event without a log line.
  std::optional<std::string> url = events_url(api_endpoint);
  if (!url) return;
  core::json::Document body = core::json::Document::object();
  body["id"] = std::move(id);
  body["event"] = std::move(event);
  (void)runtime.spawn(report_event(runtime, config, std::move(*url), body.dump()));
}

asio::awaitable<Result<void>> run_announcement_check(AnnouncementCheck check) {
  // The guard lives until this coroutine ends, so checks sharing a gate run one after another.
  // `check` sits in the same frame, which keeps the reference passed on valid throughout.
  core::runtime::AsyncMutex::Guard held = co_await check.gate->lock.lock();
  Result<void> checked = co_await check_under_lock(check);
  if (!checked) {
    core::log::debug(target::kUpdaterAnnouncement, "announcement check skipped: {}",
                     checked.error().full());
  }
  co_return checked;
}

void announcement_endpoints(const std::shared_ptr<Updater>& updater) {
  if (!updater->core->paths.production) return;
  std::optional<AnnouncementSources> sources = announcement_sources(updater->config);
  if (!sources) return;
  (void)updater->core->runtime.spawn(run_announcement_check({
      .core = updater->core,
      .gate = updater->announcement_gate,
      .ui = updater->ui,
      .config = updater->config,
      .sources = std::move(*sources),
      .running_version = updater->running_version,
      .clock = updater->clock,
  }));
}

}  // namespace sv::updater::announcement
