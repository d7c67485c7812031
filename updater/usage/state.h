#pragma once

// The daily usage report's state file "update-usage.json": which day it
// belongs to, that day's random identifier, and what was last reported.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json/record.h"
#include "core/time/rfc3339.h"

namespace sv::updater::usage {

inline constexpr std::uint16_t kUsageStateVersion = 1;
inline constexpr std::string_view kUsageStateFile = "update-usage.json";

struct DailyState {
  std::uint16_t version = kUsageStateVersion;
  std::string day;       // the UTC date, "%Y-%m-%d"
  std::string daily_id;  // a version-4 UUID, lower-case and hyphenated
  // The first report of this installation has not been accepted yet.
  bool first_pending = false;
  std::optional<std::string> last_sent_day;
  std::optional<std::string> last_sent_version;
  std::optional<std::string> install_week;  // "2026-W09"
  friend bool operator==(const DailyState&, const DailyState&) = default;
};

// The UTC date of `time` as "%Y-%m-%d".
[[nodiscard]] std::string utc_day_text(core::time::UtcTime time);

// The ISO week of a "%Y-%m-%d" date: the week-based year, "-W" and the week
// with two digits (2027-01-01 lies in 2026-W53). None for a text that is no
// such date.
[[nodiscard]] std::optional<std::string> iso_week_text(std::string_view day);

// Whole days from `earlier` to `later`, both "%Y-%m-%d"; none when either is
// no such date or `earlier` lies after `later`.
[[nodiscard]] std::optional<std::int64_t> days_between(std::string_view earlier,
                                                       std::string_view later);

// Whether `text` is a version-4 UUID written lower-case with hyphens, the
// one form a stored identifier is kept in.
[[nodiscard]] bool is_canonical_uuid_v4(std::string_view text);

// The compact JSON of the file; optional members without a value are left
// out.
[[nodiscard]] std::string usage_state_text(const DailyState& state);

// Reads the file's content: the object form or the array of the seven values
// in order. Unknown keys are ignored.
[[nodiscard]] Result<DailyState> parse_usage_state(std::string_view text);

// Writes the state to `path`, creating its folder first, through the
// temporary sibling and a rename, so that an interrupted write leaves the
// old file. Errors: "usage state has no parent directory", "create usage
// state directory" or "save usage state", each over its cause.
[[nodiscard]] Result<void> save_usage_state(const std::filesystem::path& path,
                                            const DailyState& state);

}  // namespace sv::updater::usage

namespace sv::core::json {
template <>
struct Record<updater::usage::DailyState> {
  using R = updater::usage::DailyState;
  static constexpr std::string_view name = "DailyState";
  static constexpr auto fields =
      std::tuple{field("version", "version", &R::version, kRequired),
                 field("day", "day", &R::day, kRequired),
                 field("dailyId", "daily_id", &R::daily_id, kRequired),
                 field("firstPending", "first_pending", &R::first_pending, kRequired),
                 field("lastSentDay", "last_sent_day", &R::last_sent_day),
                 field("lastSentVersion", "last_sent_version", &R::last_sent_version),
                 field("installWeek", "install_week", &R::install_week)};
};
}  // namespace sv::core::json
