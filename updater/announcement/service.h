#pragma once

// The announcement service: beside every update check, at most one check a
// minute asks the online service for announcements, shows the one that is
// due through the application, remembers what was shown and dismissed in
// "announcements.json" of the environment folder, and reports what happened
// as events that carry only the id and the event name. All its log lines
// are DEBUG under skelvoran_updater::announcement.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/interface_language.h"
#include "core/runtime/runtime.h"
#include "core/text/semver.h"
#include "updater/announcement/document.h"
#include "updater/announcement/gate.h"
#include "updater/announcement/prompt.h"
#include "updater/announcement/state.h"
#include "updater/config.h"
#include "updater/handles.h"
#include "updater/updater.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::updater::announcement {

inline constexpr std::chrono::seconds kAnnouncementThrottle{60};

struct AnnouncementSources {
  std::string api;                      // the API base + "/api/v1/announcements"
  std::optional<std::string> snapshot;  // the download base + "/skelvoran/announcements.json"
};

// The sources of the configuration; none without an API base.
[[nodiscard]] std::optional<AnnouncementSources> announcement_sources(const UpdaterConfig& config);

// The API request: the endpoint with app_version, platform, os (only with
// a known build number) and locale, form-encoded, in that order.
[[nodiscard]] std::string announcement_query_url(std::string_view api,
                                                 const core::text::SemVer& running_version,
                                                 std::optional<std::uint64_t> windows_build,
                                                 core::InterfaceLanguage language);

// The calendar day of an instant where the user lives.
using LocalDayRule = std::function<Day(core::time::UtcTime)>;
// The system's time zone (TZ, else the system's setting).
[[nodiscard]] Day local_calendar_day(core::time::UtcTime time);

// Everything one check needs, owned by the check.
struct AnnouncementCheck {
  std::shared_ptr<core::root::CoreRoot> core;
  std::shared_ptr<AnnouncementGate> gate;
  UpdaterUi ui;
  UpdaterConfig config;
  AnnouncementSources sources;
  core::text::SemVer running_version;
  std::shared_ptr<UpdateClock> clock;
  LocalDayRule local_day = local_calendar_day;
};

// One check, to its end: the error it ended with is logged ("announcement
// check skipped: ...") and answered; ending early is no error.
asio::awaitable<Result<void>> run_announcement_check(AnnouncementCheck check);

// Starts a check of the updater's as a detached task and returns at once;
// nothing outside the production environment or without an API base.
void announcement_endpoints(const std::shared_ptr<Updater>& updater);

// The prompt in the interface language: trimmed texts and the buttons of
// the item's repeat rule and action.
[[nodiscard]] AnnouncementPrompt build_announcement_prompt(const Announcement& item,
                                                           core::InterfaceLanguage language);

// POSTs {"id","event"} to "/api/v1/announcement-events" on the API
// endpoint's host as a detached task of `runtime`; a failure is only the
// DEBUG line "announcement event skipped: ...".
void send_announcement_event(const core::runtime::RuntimeHandle& runtime,
                             const UpdaterConfig& config, std::string_view api_endpoint,
                             std::string id, std::string event);

}  // namespace sv::updater::announcement
