#pragma once

// The announcement document as a source serves it, the checks every item
// must pass before it is used (a failing item is skipped, never the whole
// document), and the rules that decide whether an announcement is meant for
// this installation, whether it is due, and which one is shown.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/runtime/runtime.h"
#include "core/text/semver.h"
#include "core/time/rfc3339.h"
#include "updater/config.h"
#include "updater/manifest.h"

namespace sv::updater::announcement {

// The largest document read.
inline constexpr std::uint64_t kAnnouncementBodyLimit = 262'144;

// The platform name this build answers to in an item's audience.
#ifdef _WIN32
inline constexpr std::string_view kAnnouncementPlatform = "windows";
#else
inline constexpr std::string_view kAnnouncementPlatform = "linux";
#endif

// The document; items are kept as parsed values and read one by one.
struct Envelope {
  std::uint64_t schema = 0;
  std::vector<core::json::Node> items;
};

struct RawMatch {
  std::vector<std::string> platforms;
  std::optional<std::string> min_app_version;
  std::optional<std::string> max_app_version;
  std::optional<std::uint64_t> min_windows_build;
  std::optional<std::string> min_macos;
};

struct RawItem {
  std::string id;
  std::string level;
  Localized title;
  Localized body;
  std::optional<RawAction> action;
  RawMatch match;
  std::optional<std::string> starts_at;
  std::optional<std::string> ends_at;
  std::string repeat;
  std::optional<std::string> updated_at;
};

struct AnnouncementAction {
  Localized label;
  std::string url;  // the checked link, in the parser's normalised form
};

// A checked item.
struct Announcement {
  std::string id;
  bool important = false;
  bool daily = false;
  Localized title;  // as published; whoever shows them trims them
  Localized body;
  std::optional<AnnouncementAction> action;
  std::vector<std::string> platforms;
  std::optional<core::text::SemVer> min_app_version;
  std::optional<core::text::SemVer> max_app_version;
  std::optional<std::uint64_t> min_windows_build;
  std::optional<MacosVersion> min_macos;
  std::optional<core::time::UtcTime> starts;
  std::optional<core::time::UtcTime> ends;
  std::optional<core::time::UtcTime> updated;
};

// A local calendar day, "YYYY-MM-DD".
using Day = std::string;

[[nodiscard]] Day day_text(std::chrono::year_month_day day);

// What the device remembers of the announcements ("announcements.json").
struct Remembered {
  std::uint16_t version = 1;
  std::vector<std::string> dismissed;  // oldest first
  std::map<std::string, Day> shown;    // id to the day it was last shown
  std::optional<Day> last_shown_day;
  friend bool operator==(const Remembered&, const Remembered&) = default;
};

// The text rule: both languages ("zh-CN" first), trimmed of Unicode white
// space, hold 1 to `limit` characters ("text is empty or too long") and no
// control character but, where `line_breaks` allows it, the line feed
// ("text contains control characters").
[[nodiscard]] Result<void> validate_announcement_text(const Localized& text, std::size_t limit,
                                                      bool line_breaks);

// The link rule: an absolute "https" URL with a host, no user, no password,
// no port but the default, whose host (lower case) is an entry of
// `allowed_hosts` or ends with "." and an entry. Gives the normalised link,
// or "link is not allowed".
[[nodiscard]] Result<std::string> check_announcement_link(
    std::string_view url, std::span<const std::string> allowed_hosts);

// A semantic version or nothing; "invalid app version".
[[nodiscard]] Result<std::optional<core::text::SemVer>> parse_version_bound(
    const std::optional<std::string>& text);

// An RFC 3339 time with its offset, as UTC, or nothing; "invalid timestamp".
[[nodiscard]] Result<std::optional<core::time::UtcTime>> parse_announcement_time(
    const std::optional<std::string>& text);

// The thirteen item checks, in order; the first failure is the error.
[[nodiscard]] Result<Announcement> check_announcement_item(
    const core::json::Node& item, std::span<const std::string> allowed_hosts);

// Reads a document: "parse announcements" over the reader's error when it
// is unreadable; an unknown schema gives no announcements. A bad item is
// logged at DEBUG ("skip announcement: ...") and left out.
[[nodiscard]] Result<std::vector<Announcement>> read_announcements(
    std::string_view body, std::span<const std::string> allowed_hosts);

// GETs one source on a fresh build_http_client client and reads it. A status
// outside 2xx fails with "announcement source answered {status}".
asio::awaitable<Result<std::vector<Announcement>>> fetch_announcements(
    core::runtime::RuntimeHandle runtime, UpdaterConfig config, std::string url);

// Whether the item is meant for this installation at `now`.
[[nodiscard]] bool announcement_matches(const Announcement& item, core::time::UtcTime now,
                                        const core::text::SemVer& running_version,
                                        std::optional<std::uint64_t> windows_build);

// Never dismissed, and never shown, or daily and last shown on another day.
[[nodiscard]] bool announcement_due(const Announcement& item, const Remembered& state,
                                    const Day& today);

// The due item of the highest rank (important first, then the later
// updated time, a time above none, then the smaller id); among equals the
// last in the list.
[[nodiscard]] const Announcement* choose_announcement(std::span<const Announcement> items,
                                                      const Remembered& state, const Day& today);

}  // namespace sv::updater::announcement

namespace sv::core::json {

template <>
struct Codec<Node> {
  static Result<Node> read(const Node& node) { return node; }
};

template <>
struct Record<updater::announcement::Envelope> {
  using R = updater::announcement::Envelope;
  static constexpr std::string_view name = "Envelope";
  static constexpr auto fields = std::tuple{field("schema", "schema", &R::schema, kRequired),
                                            field("items", "items", &R::items)};
};

template <>
struct Record<updater::announcement::RawMatch> {
  using R = updater::announcement::RawMatch;
  static constexpr std::string_view name = "RawMatch";
  static constexpr auto fields =
      std::tuple{field("platforms", "platforms", &R::platforms, kRequired),
                 field("minAppVersion", "min_app_version", &R::min_app_version),
                 field("maxAppVersion", "max_app_version", &R::max_app_version),
                 field("minWindowsBuild", "min_windows_build", &R::min_windows_build),
                 field("minMacos", "min_macos", &R::min_macos)};
};

template <>
struct Record<updater::announcement::RawItem> {
  using R = updater::announcement::RawItem;
  static constexpr std::string_view name = "RawItem";
  static constexpr auto fields = std::tuple{field("id", "id", &R::id, kRequired),
                                            field("level", "level", &R::level, kRequired),
                                            field("title", "title", &R::title, kRequired),
                                            field("body", "body", &R::body, kRequired),
                                            field("action", "action", &R::action),
                                            field("match", "match", &R::match, kRequired),
                                            field("startsAt", "starts_at", &R::starts_at),
                                            field("endsAt", "ends_at", &R::ends_at),
                                            field("repeat", "repeat", &R::repeat, kRequired),
                                            field("updatedAt", "updated_at", &R::updated_at)};
};

template <>
struct Record<updater::announcement::Remembered> {
  using R = updater::announcement::Remembered;
  static constexpr std::string_view name = "Remembered";
  static constexpr auto fields =
      std::tuple{field("version", "version", &R::version, kRequired),
                 field("dismissed", "dismissed", &R::dismissed), field("shown", "shown", &R::shown),
                 field("lastShownDay", "last_shown_day", &R::last_shown_day)};
};

}  // namespace sv::core::json
